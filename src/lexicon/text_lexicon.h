#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/status.h"
#include "common/symbols.h"
#include "lexicon/lexicon.h"

namespace tarsel {

class LexiconProblems;

// The text form of a lexicon: lines of a word, a tab and tab-separated tag names, read into
// tables whose lists hold tag ids.
class TextLexicon final : public Lexicon {
 public:
  // Reads a text lexicon into `lexicon`, resolving tag names through `tagset`. A word given
  // on several lines keeps one id and takes the list of its last line. Fails, with a line
  // naming the line, when a line has no tab; `lexicon` is then null. Words left without a
  // tag of the model, and lines that end in a carriage return, are told in the status's
  // warnings, a few lines in all (LexiconProblems): lookups stay silent, whatever the threads
  // that make them.
  static Status Load(const std::string& path, const Symbols& tagset,
                     std::unique_ptr<TextLexicon>& lexicon);

  // Always true: a word the lexicon does not hold, or holds without a tag of the model,
  // gets every tag.
  bool GetTagsForWord(const std::string& word, std::vector<int>& tags) const override;
  // By the word's id in Words(); -1, and any id of no word, give every tag.
  bool GetTagsForWord(int wordId, std::vector<int>& tags) const;

  // The words by id, "<eps>" being 0.
  const Symbols& Words() const { return words_; }
  // 0: tag id 0 alone, which no lookup gives ("<eps>" is a word like any other, found by its
  // line or taking every tag); 1: every tag (unknown words); 2 and up: one per distinct tag
  // part.
  const std::vector<std::vector<int>>& TagLists() const { return tagLists_; }
  // The index in TagLists() of each word id that has a line.
  const std::unordered_map<int, int>& WordTagList() const { return wordTagList_; }

 private:
  TextLexicon();
  Status Read(const std::string& path, const Symbols& tagset);
  // At the end of a read: the lines that end in a carriage return, then the words left
  // without a tag, the first by its id and the count with the first few by name.
  void ReportProblems(const std::unordered_map<std::string_view, int>& listOfTagPart,
                      LexiconProblems& problems, std::string_view path, Status& status) const;

  Symbols words_;
  std::vector<std::vector<int>> tagLists_;
  std::unordered_map<int, int> wordTagList_;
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
  size_t WordsWithoutTags() const { return wordsWithoutTags_; }

  // Adds "WARNING: lexicon "PATH" has N lines ending in a carriage return, ..." to
  // `status` when it has any.
  void ReportCarriageReturns(std::string_view path, Status& status) const;
  // Adds "WARNING: lexicon "PATH" has N words without a tag of the model, OUTCOME: "w" (T U),
  // ... and K more" to `status` when it has any; `outcome` tells what became of them.
  void ReportWordsWithoutTags(std::string_view path, std::string_view outcome,
                              Status& status) const;

 private:
  static constexpr size_t kShown = 3;  // the words named in the report

  size_t carriageReturns_ = 0;
  size_t wordsWithoutTags_ = 0;
  std::vector<std::pair<std::string, std::string>> shown_;  // word, tag part
};

// "ERROR: line N of "PATH" has no tab" (without its newline), the reader's and the
// compiler's message.
std::string LineWithoutTabError(int line, std::string_view path);

}  // namespace tarsel
