#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "common/status.h"

#include "common/status.h"

namespace tarsel {

// Owns a descriptor; closes it on destruction.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Reset(-1); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }

  int Get() const { return fd_; }
  void Reset(int fd);

 private:
  int fd_;
};

// Owns a read-only mapping; unmaps it on destruction.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping() { Reset(); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  // The mapping moves with its watch: the pages stay where they are.
  Mapping(Mapping&& other) noexcept { *this = std::move(other); }
  Mapping& operator=(Mapping&& other) noexcept;

  // Maps the whole of `fd` (`size` bytes) read-only and private; false with errno set.
  bool Map(int fd, size_t size);
  // Stands for `size` bytes of the caller's memory, which it never unmaps: the caller keeps
  // them unchanged while this holds them.
  void Borrow(const unsigned char* data, size_t size);
  void Reset();
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

  // Names the mapped file (`what` as "crf model", and its path) for the bus-error handler:
  // a read of a page the file no longer covers (it was truncated in place) then ends the
  // process with one line naming the file and status 1, instead of "Bus error"; or, when
  // recovering, reads zeros from there on and marks the mapping (see ChangedLine). A
  // process watches kMaxWatched mappings at once; past that, a mapping is not watched.
  // Reset stops the watch. The handler is installed at the first watch; a SIGBUS that is
  // not such a read goes on to the handler that was there before, or the default action.
  void Watch(const char* what, const std::string& path);
  // Whether a read past a watched file's end is recovered from instead of ending the
  // process: the commands end it; the library, which must never end its caller's process,
  // recovers. Zeros are as safe as any bytes, since every reader checks each read of a
  // mapping against its size.
  static void SetRecovering(bool on);
  // Once a recovered read found the file cut short: the line the commands print for it
  // ("ERROR: ... changed while in use: ..."), without its newline; empty before, and for a
  // mapping not watched.
  std::string ChangedLine() const;
  // How many recovered reads found a watched file cut short, in the whole process, and the
  // line of the last one (as ChangedLine): what a caller checks around work whose mappings
  // are gone when it ends, as a command run inside the library.
  static uint64_t RecoveredCuts();
  static std::string LastCutLine();

  static constexpr int kMaxWatched = 1024;

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  bool borrowed_ = false;
  int watchSlot_ = -1;
};

// Owns zeroed, writable memory of its own mapping, untouched until written. A block of 2 MB
// or more is aligned to 2 MB and offered the kernel's huge pages, so that a table read at
// random costs fewer TLB misses; its size is then rounded up to whole 2 MB.
class ZeroPages {
 public:
  ZeroPages() = default;
  ~ZeroPages() { Reset(); }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  // At least `size` bytes (more than 0); false when the memory cannot be had.
  bool Allocate(size_t size);
  void Reset();
  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// Opens `path` read-only and maps the whole file into `mapping`, keeping its descriptor in
// `fd`. Opened without blocking, so that a FIFO fails at the mapping instead of waiting for a
// writer. On failure, the loaders' lines for the step that failed, naming the file as
// `what` ("crf model", "crf lexicon") and its path.
Status MapWholeFile(const std::string& path, const char* what, FileDescriptor& fd,
                    Mapping& mapping);

// Reads everything `fd` holds into `data`; false with errno set on a read error.
bool ReadWholeFile(int fd, std::string& data);

}  // namespace tarsel
