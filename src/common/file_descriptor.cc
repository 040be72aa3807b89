#include "common/file_descriptor.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsel {

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool Mapping::map(int fd, size_t size) {
  reset();
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<const unsigned char*>(p);
  size_ = size;
  return true;
}

void Mapping::reset() {
  if (data_ != nullptr) munmap(const_cast<unsigned char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

bool ReadWholeFile(int fd, std::string& data) {
  struct stat st;
  size_t size = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<size_t>(st.st_size);
  data.resize(size + 1);
  size_t done = 0;
  for (;;) {
    if (done == data.size()) data.resize(data.size() * 2 + 4096);
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      data.resize(done);
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

}  // namespace tarsel
