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

// Owns zeroed, writable memory of its own mapping, untouched until written. A block of 2 MB
// or more is aligned to 2 MB and offered the kernel's huge pages, so that a table read at
// random costs fewer TLB misses; its size is then rounded up to whole 2 MB.
class ZeroPages {
 public:
  ZeroPages() = default;
  ~ZeroPages() { reset(); }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  // At least `size` bytes (more than 0); false when the memory cannot be had.
  bool allocate(size_t size);
  void reset();
  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// Opens `path` read-only and maps the whole file into `mapping`, keeping its descriptor in
// `fd`. Opened without blocking, so that a FIFO fails at the mapping instead of waiting for a
// writer. False after the loaders' line for the step that failed, naming the file as
// `what` ("crf model", "crf lexicon") and its path.
bool MapWholeFile(const std::string& path, const char* what, FileDescriptor& fd, Mapping& mapping);

// Reads everything `fd` holds into `data`; false with errno set on a read error.
bool ReadWholeFile(int fd, std::string& data);

}  // namespace tarsel
