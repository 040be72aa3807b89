#pragma once

#include <string>
#include <string_view>

namespace tarsel {

// Buffered writes to a descriptor, with the first write error kept for the caller to
// report: a filter must not claim success when its output was lost.
class OutputBuffer {
 public:
  explicit OutputBuffer(int fd) : fd_(fd) { buffer_.reserve(kCapacity); }

  void Append(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kCapacity) Flush();
  }
  void Append(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kCapacity) Flush();
  }
  // Writes everything buffered; false once any write has failed.
  bool Flush();
  int error() const { return error_; }

 private:
  static constexpr size_t kCapacity = 1 << 16;
  int fd_;
  std::string buffer_;
  int error_ = 0;
};

}  // namespace tarsel
