#pragma once

#include <cstddef>
#include <string_view>

namespace tarsel {

// Told of each input line as it is read, by the thread that reads, and of raw text's
// sentences as they are tagged: for a progress display, so it must be cheap. `rer_udarod`
// passes none.
class LineWatcher {
 public:
  virtual ~LineWatcher() = default;
  // A line of tokens, or of CoNLL-U.
  virtual void Read(std::string_view line) = 0;
  // Raw text: `bytes` more of the input read, its sentences told by Tagged().
  virtual void ReadText(size_t bytes) = 0;
  // Raw text: the tokenizer cut a unit into `sentences` sentences of `words` words. Told by
  // the thread that tags it, while others may tell of theirs.
  virtual void Tagged(size_t sentences, size_t words) = 0;
};

}  // namespace tarsel
