#include "common/standard_streams.h"

#include <poll.h>

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <vector>

namespace tarsel {

namespace {

// Waits until `fd` is ready for `events`; false with errno set when poll itself fails.
bool AwaitReady(int fd, short events) {
  pollfd p = {fd, events, 0};
  return poll(&p, 1, -1) >= 0 || errno == EINTR;
}

constexpr size_t kStreamBlock = size_t{1} << 16;

// Standard input for std::cin. A failed read throws, which the stream turns into its badbit,
// as a file's buffer does, so that readers tell a read error from the end of input.
class StandardInputBuffer : public std::streambuf {
 public:
  StandardInputBuffer() : buffer_(kStreamBlock) {}
  int Error() const { return error_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (error_ != 0) return traits_type::eof();
    const ssize_t n = ReadWaiting(STDIN_FILENO, buffer_.data(), buffer_.size());
    if (n < 0) {
      error_ = errno;
      throw std::runtime_error("could not read standard input");
    }
    if (n == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<char> buffer_;
  int error_ = 0;
};

// Standard output for std::cout, written when the buffer fills and at each flush. After a
// failed write, what follows is dropped: the command reports the first error once.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer() : buffer_(kStreamBlock) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    const std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (error_ == 0 && !pending.empty() && !WriteWaiting(STDOUT_FILENO, pending)) error_ = errno;
    return error_ == 0 ? 0 : -1;
  }

 private:
  std::vector<char> buffer_;
  int error_ = 0;
};

// Standard error for std::cerr, unbuffered as it is by default: each piece goes out as it is
// written. It holds no state, so threads that write messages at once share it safely.
class StandardErrorBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return WriteWaiting(STDERR_FILENO, std::string_view(&byte, 1)) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    const auto n = static_cast<size_t>(size);
    return WriteWaiting(STDERR_FILENO, std::string_view(data, n)) ? size : 0;
  }
};

// Made once and never freed: std::cout is flushed at exit, after static objects are gone.
StandardInputBuffer* standardInput = nullptr;
StandardOutputBuffer* standardOutput = nullptr;
StandardErrorBuffer* standardError = nullptr;

}  // namespace

ssize_t ReadWaiting(int fd, char* data, size_t size) {
  for (;;) {
    const ssize_t n = read(fd, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !AwaitReady(fd, POLLIN)) return -1;
  }
}

bool WriteWaiting(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EINTR) {
      continue;
    } else if ((errno != EAGAIN && errno != EWOULDBLOCK) || !AwaitReady(fd, POLLOUT)) {
      return false;
    }
  }
  return true;
}

void SetUpCommandStreams() {
  std::signal(SIGXFSZ, SIG_IGN);
  if (standardInput != nullptr) return;
  standardInput = new StandardInputBuffer;
  standardOutput = new StandardOutputBuffer;
  standardError = new StandardErrorBuffer;
  std::cin.rdbuf(standardInput);
  std::cout.rdbuf(standardOutput);
  std::cerr.rdbuf(standardError);
}

int StandardInputError() { return standardInput != nullptr ? standardInput->Error() : 0; }
int StandardOutputError() { return standardOutput != nullptr ? standardOutput->Error() : 0; }

}  // namespace tarsel
