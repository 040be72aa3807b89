#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsel::tools {

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".tmp-XXXXXX";
  int fd = mkstemp(temporary.data());
  auto fail = [&](const char* what) {
    std::cerr << "ERROR: could not " << what << " \"" << path << "\": " << std::strerror(errno)
              << "\n";
    return false;
  };
  if (fd < 0) return fail("create a temporary file for");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      unlink(temporary.c_str());
      errno = saved;
      return fail("write");
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; a model or lexicon is as readable as any other file.
  mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    errno = saved;
    return fail("write");
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return fail("rename a temporary file to");
  }
  return true;
}

}  // namespace tarsel::tools
