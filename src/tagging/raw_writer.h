#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/output_buffer.h"
#include "tagging/conllu.h"
#include "tokenizer/tokenizer.h"

namespace tarsel {

// A place in the input: the bytes and the code points before it.
struct TextOffset {
  size_t bytes = 0;
  size_t codePoints = 0;
};

// Writes the sentences a Tokenizer cut from one paragraph (or line) of the input, with their
// words' tags or without (for `tokenize`):
//   text     the words separated by one space ("do n't" for the token "don't"); with
//            tags each as w/t
//   conllu   "# newpar" before a paragraph's first sentence, "# sent_id = L.K" (its Kth
//            sentence, the paragraph starting on input line L), "# text = ..." (its line
//            ends as spaces), a line N-M for each token of several words,
//            SpaceAfter=No in MISC, the tags in the UPOS or XPOS column, then a blank line
//   json     one object per sentence: "line", "text", "tokens" with each token's "form",
//            code point offsets "start" and "end" and byte offsets "start_byte" and
//            "end_byte" from the start of the input, "space_after" and its "words"; then "words"
//            and, with tags, "tags" (null for a sentence that could not be tagged)
// Offsets count a byte that is not UTF-8 as one code point.
class RawWriter {
 public:
  enum class Format { kText, kConllu, kJson };

  RawWriter(Format format, ConlluColumn column, const std::vector<std::string>* labels,
            OutputBuffer& output)
      : format_(format), column_(column), labels_(labels), output_(output) {}

  // Sentence `index` of `tokenizer`, which has just cut `line`, the text that starts at
  // `start` in the input, on line number `lineNumber`. `tags`: a label per word of the
  // sentence; null without tags, or for one not tagged.
  // In JSON, `open` leaves the sentence's object open after its "tags", for the caller to
  // add its probabilities and then CloseJson().
  void Write(std::string_view line, size_t lineNumber, TextOffset start,
             const Tokenizer& tokenizer, size_t index, const int* tags, bool open = false);
  void CloseJson() { output_.Append("}\n"); }

 private:
  // The sentence being written: sentence `index` of `tokenizer`, cut from line `lineNumber`,
  // its words [firstWord, endWord) of the tokenizer's, with `tags` (null for none).
  struct LineSentence {
    std::string_view line;
    size_t lineNumber;
    TextOffset start;
    const Tokenizer& tokenizer;
    size_t index;
    const int* tags;
    size_t firstWord, endWord;
    std::string_view Text(size_t begin, size_t end) const {
      return line.substr(begin, end - begin);
    }
  };
  void WriteText(const LineSentence& sentence);
  void WriteConllu(const LineSentence& sentence);
  void WriteJson(const LineSentence& sentence, bool open);
  void WriteJsonToken(const LineSentence& sentence, const Tokenizer::Token& token);
  // Word `word`'s tag, "_" without tags.
  std::string_view Tag(const LineSentence& sentence, size_t word) const;
  // The code point offset of byte `byte` of the line, moving forward from the last one.
  size_t CodePoints(std::string_view line, size_t byte);
  void Number(size_t n);

  Format format_;
  ConlluColumn column_;
  const std::vector<std::string>* labels_;
  OutputBuffer& output_;
  size_t byte_ = 0;  // where CodePoints() stands in the line
  size_t codePoints_ = 0;
};

}  // namespace tarsel
