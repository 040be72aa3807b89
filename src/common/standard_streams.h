#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace tarsel {

// The one reader and the one writer of every command's standard streams (and of the other
// descriptors they read whole or write). A descriptor may be non-blocking because another
// process that shares it made it so: EAGAIN then means "not yet", never the end or an error,
// so both wait for the descriptor (poll) and go on. EINTR is retried.

// Reads at most `size` bytes of `fd` into `data`: what read() returns, never EAGAIN (more
// than 0 bytes read, 0 at the end, -1 with errno set on an error).
ssize_t ReadWaiting(int fd, char* data, size_t size);

// Writes all of `bytes` to `fd`; false with errno set on an error.
bool WriteWaiting(int fd, std::string_view bytes);

// For the commands' main(), once: std::cin, std::cout and std::cerr read and write descriptors
// 0, 1 and 2 through the two above (messages written with stdio would not wait), and SIGXFSZ is ignored, so that a file past the limit of `ulimit -f`
// fails its write with EFBIG ("File too large"), which the writer reports and cleans up after,
// instead of killing the process halfway through a file.
void SetUpCommandStreams();

// The errno value of the first failed read of std::cin, or write of std::cout, once
// SetUpCommandStreams() has run; 0 when none failed. A failed read sets std::cin's badbit.
int StandardInputError();
int StandardOutputError();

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
