#include "common/output_buffer.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tarsel {

bool OutputBuffer::Flush() {
  size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor that is full: wait until it takes more.
      pollfd p = {fd_, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) error_ = errno;
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
  buffer_.clear();
  return error_ == 0;
}

}  // namespace tarsel
