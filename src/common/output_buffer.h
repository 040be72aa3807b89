#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tarsel {

// Buffered writes to a descriptor, with the first write error kept for the caller to
// report: a filter must not claim success when its output was lost.
class OutputBuffer {
 public:
  explicit OutputBuffer(int fd) : fd_(fd), buffer_(new char[kCapacity]) {}
  // Into a string instead, each flush appending to `text`: a tagging thread's lines, kept
  // until their turn to be written comes.
  explicit OutputBuffer(std::string& text) : text_(&text), buffer_(new char[kCapacity]) {}

  // Inline, with a copy of a size the caller often knows, so that the many short pieces of a
  // tagged line cost a few instructions each.
  void Append(std::string_view text) {
    if (text.size() > kCapacity - size_) {
      AppendLong(text);
      return;
    }
    std::memcpy(buffer_.get() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void Append(char c) {
    if (size_ == kCapacity) Flush();
    buffer_[size_++] = c;
  }
  // Writes everything buffered; false once any write has failed.
  bool Flush();
  int Error() const { return error_; }
  // Bytes appended since the last flush.
  size_t Pending() const { return size_; }

 private:
  static constexpr size_t kCapacity = 1 << 16;
  // Text that does not fit in what is left: the buffer is flushed and filled again as often as
  // the text needs.
  void AppendLong(std::string_view text);

  int fd_ = -1;
  std::string* text_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0;
  int error_ = 0;
};

}  // namespace tarsel
