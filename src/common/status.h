#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarsel {

// What a load or a decoding call has to tell its caller, in place of writing to standard
// error: the lines it says (warnings, and the error that ended it), in the order said, and
// whether it failed. The commands write Text() to standard error as it stands; the library
// raises a failure's Message() and keeps a success's Lines() as warnings.
class Status {
 public:
  Status() = default;
  // A failed status of the one line `line` (given without its newline).
  static Status Error(std::string_view line) {
    Status status;
    status.Fail(line);
    return status;
  }

  bool Ok() const { return !failed_; }
  // Every line said, each ending in a newline.
  const std::string& Text() const { return text_; }
  // Text() without its last newline: what the library raises.
  std::string Message() const {
    std::string message = text_;
    if (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
  }
  // Text() split into its lines, without their newlines.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text_.size()) {
      size_t end = text_.find('\n', start);
      if (end == std::string::npos) end = text_.size();
      lines.emplace_back(text_, start, end - start);
      start = end + 1;
    }
    return lines;
  }

  // Adds `line` (without its newline), leaving the status as it was: a warning.
  Status& Warn(std::string_view line) {
    text_.append(line);
    text_ += '\n';
    return *this;
  }
  // Adds `line` (without its newline) and marks the status failed.
  Status& Fail(std::string_view line) {
    failed_ = true;
    return Warn(line);
  }
  // Adds the lines of `other` after these; failed when either is.
  Status& Add(const Status& other) {
    text_ += other.text_;
    failed_ = failed_ || other.failed_;
    return *this;
  }

 private:
  std::string text_;
  bool failed_ = false;
};

}  // namespace tarsel
