#include "common/output_buffer.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tarsel {

bool OutputBuffer::Flush() {
  if (text_ != nullptr) {
    text_->append(buffer_.get(), size_);
    size_ = 0;
    return true;
  }
  size_t done = 0;
  while (error_ == 0 && done < size_) {
    ssize_t n = write(fd_, buffer_.get() + done, size_ - done);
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
  size_ = 0;
  return error_ == 0;
}

void OutputBuffer::AppendLong(std::string_view text) {
  while (!text.empty()) {
    if (size_ == kCapacity) Flush();
    const size_t part = std::min(text.size(), kCapacity - size_);
    std::memcpy(buffer_.get() + size_, text.data(), part);
    size_ += part;
    text.remove_prefix(part);
  }
}

}  // namespace tarsel
