#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

namespace tarsel {

// Where the library's messages go on this thread: standard error, unless a MessageCapture
// on the thread sends them elsewhere. The library writes every message through it, so that a
// program linking it can take the messages as values and a thread's messages stay its own.
std::ostream& ErrorStream();

// `text` as a message may quote it: control bytes (and DEL) as \xHH, so that the message stays
// one line; past `most` bytes of `text`, cut and followed by "...".
std::string Printable(std::string_view text, size_t most = std::string_view::npos);

// A number that is not finite, in messages: "nan", "inf" or "-inf".
inline const char* NonFiniteText(double value) {
  return value != value ? "nan" : value > 0 ? "inf" : "-inf";
}

// Sends this thread's messages to `into` while it lives, then back to where they went.
class MessageCapture {
 public:
  explicit MessageCapture(std::ostream& into);
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

 private:
  std::ostream* previous_;
};

}  // namespace tarsel
