#include "common/line_reader.h"

#include <cerrno>
#include <cstring>

#include "common/standard_streams.h"

namespace tarsel {

namespace {
constexpr size_t kBlock = 1 << 16;
}

LineReader::LineReader(int fd, std::function<void()> beforeWait)
    : fd_(fd), beforeWait_(std::move(beforeWait)) {}

bool LineReader::Fill() {
  // Move the unread tail to the front; grow only when one line fills the whole buffer, so
  // memory follows the longest line.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < kBlock) buffer_.resize(std::max(buffer_.size() * 2, end_ + kBlock));
  if (beforeWait_) beforeWait_();
  const ssize_t n = ReadWaiting(fd_, buffer_.data() + end_, buffer_.size() - end_);
  if (n > 0) {
    end_ += static_cast<size_t>(n);
    return true;
  }
  if (n == 0) {
    eof_ = true;
  } else {
    error_ = errno;
  }
  return false;
}

bool LineReader::Next(std::string_view& line) {
  size_t searched = begin_;
  for (;;) {
    const char* data = buffer_.data();
    const void* nl = searched < end_ ? std::memchr(data + searched, '\n', end_ - searched) : nullptr;
    if (nl != nullptr) {
      size_t at = static_cast<size_t>(static_cast<const char*>(nl) - data);
      line = std::string_view(data + begin_, at - begin_);
      begin_ = at + 1;
      endedLine_ = true;
      return true;
    }
    if (eof_ || error_ != 0) break;
    size_t pending = end_ - begin_;
    if (!Fill()) break;
    searched = begin_ + pending;
  }
  if (error_ != 0 || begin_ == end_) return false;
  line = std::string_view(buffer_.data() + begin_, end_ - begin_);
  begin_ = end_;
  endedLine_ = false;
  return true;
}

}  // namespace tarsel
