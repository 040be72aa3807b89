#pragma once

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarsel {

// Whether descriptors 0, 1 and 2 are all open. Checked before a command opens anything: a
// closed one would be handed to the next file opened, and the command would read its model
// as input or write its output into a file it only meant to read. False after one line on
// standard error naming the closed stream, then `advice` (what to do), or silently when
// standard error itself is closed.
inline bool StandardStreamsOpen(const char* advice) {
  auto closed = [](int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; };
  if (closed(2)) return false;
  const char* name = closed(0) ? "input" : closed(1) ? "output" : nullptr;
  if (name == nullptr) return true;
  // Written with write(2) alone: the streams of the C++ library are not needed for it.
  auto put = [](const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    while (length > 0) {
      const ssize_t n = write(2, text, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text += n;
      length -= static_cast<size_t>(n);
    }
  };
  put("ERROR: standard ");
  put(name);
  put(" is closed: ");
  put(advice);
  put("\n");
  return false;
}

}  // namespace tarsel
