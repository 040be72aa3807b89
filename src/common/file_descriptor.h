#pragma once

#include <cstddef>
#include <string>

namespace tarsel {

// Owns a descriptor; closes it on destruction.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(-1); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  void reset(int fd);

 private:
  int fd_;
};

// Owns a read-only mapping; unmaps it on destruction.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping() { reset(); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Maps the whole of `fd` (`size` bytes) read-only and private; false with errno set.
  bool map(int fd, size_t size);
  void reset();
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// Reads everything `fd` holds into `data`; false with errno set on a read error.
bool ReadWholeFile(int fd, std::string& data);

}  // namespace tarsel
