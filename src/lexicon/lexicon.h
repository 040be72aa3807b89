#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/symbols.h"

namespace tarsel {

class LexiconProblems;

// Which tags a word may take, as tag ids of the decoder's tag set (label index + 1; 0 is
// "<eps>"). The base class is the text lexicon: lines of a word, a tab and tab-separated
// tag names. Lookups replace the caller's list; a word the lexicon does not hold gets the
// list of every tag.
class Lexicon {
 public:
  Lexicon();
  virtual ~Lexicon() = default;
  Lexicon(const Lexicon&) = delete;
  Lexicon& operator=(const Lexicon&) = delete;

  // Reads a text lexicon, resolving tag names through `tagset`, which must be set. A word
  // given on several lines keeps one id and takes the list of its last line. False, after
  // a message naming the line, when a line has no tab. Words left without a tag of the
  // model, and lines that end in a carriage return, are told here, a few lines in all
  // (LexiconProblems): lookups stay silent, whatever the threads that make them.
  bool Load(const std::string& path);

  virtual bool GetTagsForWord(const std::string& word, std::vector<int>& tags) const;
  virtual bool GetTagsForWord(int wordId, std::vector<int>& tags) const;

  bool loaded = false;
  Symbols words;
  const Symbols* tagset = nullptr;
  // 0: tag id 0 alone, which no lookup gives ("<eps>" is a word like any other, found by its
  // line or taking every tag); 1: every tag (unknown words); 2 and up: one per distinct tag
  // part.
  std::vector<std::vector<int>> tagLists;
  std::unordered_map<int, int> wordTagList;

 private:
  // At the end of a read: the lines that end in a carriage return, then the words left
  // without a tag, the first by its id and the count with the first few by name.
  void ReportProblems(const std::unordered_map<std::string_view, int>& listOfTagPart,
                      LexiconProblems& problems, std::string_view path) const;
};

// One line of a text lexicon: the bytes before its first tab and those after it.
struct TextLexiconLine {
  int number = 0;  // from 1
  bool hasTab = false;
  std::string_view word;
  std::string_view tagPart;
};

// Splits a text lexicon held in memory into its lines, ended by "\n" or, for the last one,
// by the end of the data. The tagger's reader and the lexicon compiler share it, so that
// both see the same words.
class TextLexiconLines {
 public:
  explicit TextLexiconLines(std::string_view data) : rest_(data) {}
  // False after the last line.
  bool Next(TextLexiconLine& line);

 private:
  std::string_view rest_;
  int number_ = 0;
};

// Replaces `ids` by the tag ids of the tab-separated names of `tagPart` that `tagset`
// holds, in the order of the names; unknown names are dropped. `names` is scratch space.
void ResolveTagNames(std::string_view tagPart, const Symbols& tagset,
                     std::vector<std::string>& names, std::vector<int>& ids);

// What a text lexicon holds that costs words the tags it gives them, gathered while it is
// read and told once, in a line or two whatever its size, by the tagger's reader and the
// compiler alike: lines that end in a carriage return (which stays in their last tag name),
// and words none of whose tag names the model has (which then take every tag).
class LexiconProblems {
 public:
  // Counts `line` when its tag part ends in a carriage return.
  void Line(const TextLexiconLine& line);
  // A word left without a tag of the model; `tagPart` is that of its (last) line.
  void NoTags(std::string_view word, std::string_view tagPart);
  size_t wordsWithoutTags() const { return wordsWithoutTags_; }

  // "WARNING: lexicon "PATH" has N lines ending in a carriage return, ..." when it has any.
  void ReportCarriageReturns(std::string_view path) const;
  // "WARNING: lexicon "PATH" has N words without a tag of the model, OUTCOME: "w" (T U),
  // ... and K more" when it has any; `outcome` tells what became of them.
  void ReportWordsWithoutTags(std::string_view path, std::string_view outcome) const;

 private:
  static constexpr size_t kShown = 3;  // the words named in the report

  size_t carriageReturns_ = 0;
  size_t wordsWithoutTags_ = 0;
  std::vector<std::pair<std::string, std::string>> shown_;  // word, tag part
};

// "ERROR: line N of "PATH" has no tab", the reader's and the compiler's message.
void ReportLineWithoutTab(int line, std::string_view path);

}  // namespace tarsel
