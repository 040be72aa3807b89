#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel {

// The CoNLL-U column a tagger fills.
enum class ConlluColumn { kUpos, kXpos };

// The rules for CoNLL-U's word lines that every reader here applies (the tagger's and the
// evaluation's alike), a line at a time: ten tab-separated columns; an ID that is a word
// number, a range ("3-4") or an empty node ("3.1"); words numbered 1, 2, 3 ... within a
// sentence; a range that starts at the next word, outside any other range, and ends before
// the sentence does; an empty node after the word it names; a FORM for words and ranges.
class ConlluCheck {
 public:
  static constexpr size_t kFields = 10;
  enum class Kind { kWord, kRange, kEmptyNode };
  struct Line {
    std::string_view fields[kFields];
    Kind kind = Kind::kWord;
    size_t first = 0;      // the word's number, the range's first word or the node's word
    size_t last = 0;       // the range's last word, the node's index
    bool inRange = false;  // a word inside a range
  };

  // Checks the next word line of the sentence, `content` (neither blank nor a comment, its
  // carriage return left out). False, with `error` saying what is wrong, when it breaks a
  // rule.
  bool Word(std::string_view content, Line& line, std::string& error);
  // The sentence ends, at a blank line or the end of the input: false, with `error`, when it
  // ends inside a range. The next line begins a sentence either way.
  bool End(std::string& error);

 private:
  size_t nextWord_ = 1;  // the number the next word line must have
  size_t rangeFirst_ = 0, rangeLast_ = 0;  // the sentence's last range
};

// Cuts CoNLL-U input, line by line, into sentences: the lines up to and including the blank
// line that ends each (or the last line of the input), kept byte for byte. It checks each
// line as it comes, so that a malformed one stops the input where it is.
class ConlluBlocks {
 public:
  enum class Step {
    kMore,      // the line is part of a sentence that goes on
    kSentence,  // the line ended a sentence (or the input did): text() holds it
    kError,     // the line is malformed: error() says why
    kEnd,       // the input ended with nothing left in text()
  };

  // Takes input line `number` (from 1), without its "\n"; `newline`: whether it had one.
  Step Add(std::string_view line, bool newline, size_t number);
  // At the end of the input, whose last line was line `number`: kSentence when a last
  // sentence without its blank line is in text(), kError when it ends inside a range.
  Step Finish(size_t number);
  // Forgets the sentence in text(), for the next.
  void Clear();

  const std::string& Text() const { return text_; }
  // The number of the sentence's first line.
  size_t FirstLine() const { return firstLine_; }
  // "line N of standard input: ..." without "ERROR: ".
  const std::string& Error() const { return error_; }

 private:
  Step Fail(size_t number, const std::string& what);

  std::string text_;
  size_t firstLine_ = 0;
  ConlluCheck check_;
  std::string error_;
};

// Where a word line's pieces are in a sentence's text.
struct ConlluWord {
  size_t columnBegin, columnEnd;  // the column to fill
  size_t miscBegin, miscEnd;      // MISC, without a carriage return at the line's end
};

// The FORMs of the word lines of a sentence that ConlluBlocks accepted, in order, and where
// each line's column to fill and MISC are.
void ConlluWords(std::string_view sentence, ConlluColumn column,
                 std::vector<std::string_view>& forms, std::vector<ConlluWord>& words);

}  // namespace tarsel
