#pragma once

#include <algorithm>
#include <sstream>
#include <string_view>
#include <utility>

#include "common/messages.h"
#include "common/status.h"

namespace tarsel::tools {

// The lines `text` holds (each ending in a newline) as a Status, failed when `ok` is false:
// the last line is then the error that ended the call.
inline Status StatusOfLines(std::string_view text, bool ok) {
  Status status;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!ok && text.empty()) {
      status.Fail(line);
    } else {
      status.Warn(line);
    }
  }
  return status;
}

// What `call` (returning whether it succeeded) said through ErrorStream(), as a Status: the
// loaders of models and lexicons write their messages there, and the entry points of the
// commands return them. A call that fails says why, so the status is failed then too.
// (Header-only, for the trainer's library too.)
template <class Call>
Status LibraryStatus(Call&& call) {
  std::ostringstream said;
  bool ok = false;
  {
    MessageCapture capture(said);
    ok = std::forward<Call>(call)();
  }
  return StatusOfLines(said.str(), ok);
}

}  // namespace tarsel::tools
