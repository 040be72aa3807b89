#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel {

// The CoNLL-U column a tagger fills.
enum class ConlluColumn { kUpos, kXpos };

// Cuts CoNLL-U input, line by line, into sentences: the lines up to and including the blank
// line that ends each (or the last line of the input), kept byte for byte. It checks each
// line as it comes, so that a malformed one stops the input where it is.
class ConlluBlocks {
 public:
  enum class Step {
    kMore,      // the line is part of a sentence that goes on
    kSentence,  // the line ended a sentence: text() holds it
    kError,     // the line is malformed: error() says why
  };

  // Takes input line `number` (from 1), without its "\n"; `newline`: whether it had one.
  Step Add(std::string_view line, bool newline, size_t number);
  // At the end of the input: whether a last sentence without its blank line is in text().
  bool Finish() const { return !text_.empty(); }
  // Forgets the sentence in text(), for the next.
  void Clear();

  const std::string& text() const { return text_; }
  // The number of the sentence's first line.
  size_t firstLine() const { return firstLine_; }
  // "line N of standard input: ..." without "ERROR: ".
  const std::string& error() const { return error_; }

 private:
  Step Fail(size_t number, const std::string& what);

  std::string text_;
  size_t firstLine_ = 0;
  size_t nextWord_ = 1;  // the ID the next word line must have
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
