#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_descriptor.h"
#include "common/standard_streams.h"

namespace tarsel::tools {

namespace {

// As many links as the kernel follows in one path before ELOOP.
constexpr int kMostLinks = 40;

std::atomic<uint64_t> cutsAtCommandStart{0};

}  // namespace

void MarkCommandStart() { cutsAtCommandStart.store(Mapping::RecoveredCuts()); }

bool FollowLinks(std::string path, std::string& target) {
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      target = path;
      return true;
    }
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return false;
    if (static_cast<size_t>(n) == sizeof buffer) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(buffer, static_cast<size_t>(n));
    // A relative target is relative to the folder that holds the link.
    if (next.front() != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) next.insert(0, path, 0, slash + 1);
    }
    path = std::move(next);
  }
  errno = ELOOP;
  return false;
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  auto fail = [&](const char* what) {
    return Status::Error(std::string("ERROR: could not ") + what + " \"" + path +
                         "\": " + std::strerror(errno));
  };
  if (Mapping::RecoveredCuts() != cutsAtCommandStart.load()) {
    return Status::Error(Mapping::LastCutLine());
  }
  if (path == "-") {
    // What the subcommand printed before goes first.
    std::cout.flush();
    if (!WriteWaiting(STDOUT_FILENO, bytes)) {
      return Status::Error(std::string("ERROR: could not write standard output: ") +
                           std::strerror(errno));
    }
    return Status();
  }
  std::string target;
  if (!FollowLinks(path, target)) return fail("follow the symbolic link");
  struct stat info {};
  if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    FileDescriptor file(open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.Get() < 0) return fail("open");
    if (!WriteWaiting(file.Get(), bytes)) return fail("write");
    errno = 0;
    file.Reset(-1);
    return errno == 0 ? Status() : fail("write");
  }

  std::string temporary = target + ".tmp-XXXXXX";
  FileDescriptor file(mkstemp(temporary.data()));
  if (file.Get() < 0) return fail("create a temporary file for");
  // Takes the temporary file away again, the message telling why it failed.
  auto discard = [&](const char* what) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return fail(what);
  };
  if (!WriteWaiting(file.Get(), bytes)) return discard("write");
  // mkstemp makes the file private; a model or lexicon is as readable as any other file.
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(file.Get(), 0666 & ~mask) != 0 || fsync(file.Get()) != 0) return discard("write");
  // close() may still report a failed write; reset() closes and leaves errno as close() did.
  errno = 0;
  file.Reset(-1);
  if (errno != 0) return discard("write");
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    return discard("rename a temporary file to");
  }
  return Status();
}

}  // namespace tarsel::tools
