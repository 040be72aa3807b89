#pragma once

#include <string_view>

namespace tarsel {

// Told of each input line as it is read, by the thread that reads: for a progress display,
// so it must be cheap. `rer_udarod` passes none.
class LineWatcher {
 public:
  virtual ~LineWatcher() = default;
  virtual void Read(std::string_view line) = 0;
};

}  // namespace tarsel
