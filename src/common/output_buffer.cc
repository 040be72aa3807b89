#include "common/output_buffer.h"

#include <algorithm>
#include <cerrno>

#include "common/standard_streams.h"

namespace tarsel {

bool OutputBuffer::Flush() {
  if (text_ != nullptr) {
    text_->append(buffer_.get(), size_);
    size_ = 0;
    return true;
  }
  if (error_ == 0 && !WriteWaiting(fd_, std::string_view(buffer_.get(), size_))) error_ = errno;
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
