#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarsel {

// Reads "\n"-terminated lines from a descriptor in large blocks. Before each read that may
// wait for input, it calls `beforeWait`, so that a filter can flush what it has written for
// a peer that sends one line and waits for the answer, without flushing per line while
// input is already buffered.
class LineReader {
 public:
  LineReader(int fd, std::function<void()> beforeWait);

  // Sets `line` to the next line without its "\n"; a last line without "\n" counts too.
  // The view stays valid until the next call. False at the end of input or on a read
  // error; `error()` then tells which (0 at a clean end, else the errno value).
  bool Next(std::string_view& line);
  int Error() const { return error_; }
  // Whether the line Next gave last ended in "\n": a CoNLL-U file is written back as it
  // came, its last newline or its lack of one included.
  bool EndedLine() const { return endedLine_; }

 private:
  bool Fill();

  int fd_;
  std::function<void()> beforeWait_;
  std::string buffer_;
  size_t begin_ = 0;  // first byte not yet returned
  size_t end_ = 0;    // end of the bytes read
  bool eof_ = false;
  int error_ = 0;
  bool endedLine_ = false;
};

}  // namespace tarsel
