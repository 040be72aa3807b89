#pragma once

#include <iostream>
#include <ostream>

namespace tarsel {

// Where the library's messages go on this thread: standard error, unless a MessageCapture
// on the thread sends them elsewhere. The library writes every message through it, so that a
// program linking it can take the messages as values and a thread's messages stay its own.
std::ostream& ErrorStream();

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
