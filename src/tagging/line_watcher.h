#pragma once

#include <cstddef>
#include <string_view>

namespace tarsel {

// Told of each input line as it is read, by the thread that reads: for a progress display,
// so it must be cheap. `rer_udarod` passes none.
class LineWatcher {
 public:
  virtual ~LineWatcher() = default;
  // A line of tokens, or of CoNLL-U.
  virtual void Read(std::string_view line) = 0;
  // Raw text: `bytes` more of the input read, in which the tokenizer found `sentences`
  // sentences of `words` words.
  virtual void ReadText(size_t bytes, size_t sentences, size_t words) = 0;
};

}  // namespace tarsel
