#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_descriptor.h"

namespace tarsel::tools {

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".tmp-XXXXXX";
  auto fail = [&](const char* what) {
    std::cerr << "ERROR: could not " << what << " \"" << path << "\": " << std::strerror(errno)
              << "\n";
    return false;
  };
  FileDescriptor file(mkstemp(temporary.data()));
  if (file.get() < 0) return fail("create a temporary file for");
  // Takes the temporary file away again, the message telling why it failed.
  auto discard = [&](const char* what) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return fail(what);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return discard("write");
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; a model or lexicon is as readable as any other file.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(file.get(), 0666 & ~mask) != 0 || fsync(file.get()) != 0) return discard("write");
  // close() may still report a failed write; reset() closes and leaves errno as close() did.
  errno = 0;
  file.reset(-1);
  if (errno != 0) return discard("write");
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    return discard("rename a temporary file to");
  }
  return true;
}

}  // namespace tarsel::tools
