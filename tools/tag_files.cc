#include "tag_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarsel::tools {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// All of `data` to `fd`; false when the pipe's reader is gone.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

InputFiles::~InputFiles() {
  Finish();
  for (int fd : fds_) {
    if (fd != STDIN_FILENO) close(fd);
  }
}

Status InputFiles::Open(const std::vector<std::string>& paths) {
  paths_ = paths.empty() ? std::vector<std::string>{"-"} : paths;
  Status status;
  for (const std::string& path : paths_) {
    if (path == "-") {
      fds_.push_back(STDIN_FILENO);
      continue;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0) {
      status.Fail("ERROR: could not open \"" + path + "\": " + std::strerror(errno));
    } else if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      status.Fail("ERROR: could not read \"" + path + "\": " + std::strerror(EISDIR));
    }
    if (fd >= 0) fds_.push_back(fd);
  }
  return status;
}

bool InputFiles::Holds(const std::string& path) const {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) return false;
  for (int fd : fds_) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && SameFile(info, named)) return true;
  }
  return false;
}

uint64_t InputFiles::Size() const {
  uint64_t total = 0;
  for (int fd : fds_) {
    struct stat info {};
    const off_t at = lseek(fd, 0, SEEK_CUR);  // standard input may be read from part way
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || at < 0) return 0;
    if (at < info.st_size) total += static_cast<uint64_t>(info.st_size - at);
  }
  return total;
}

int InputFiles::Start() {
  if (fds_.size() == 1) return fds_[0];
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    readStatus_.Fail(std::string("ERROR: could not read the input files: ") +
                     std::strerror(errno));
    return -1;
  }
  pipeRead_ = ends[0];
  feeder_ = std::thread([this, out = ends[1]] { Feed(out); });
  return pipeRead_;
}

void InputFiles::Feed(int out) {
  std::vector<char> buffer(1 << 16);
  for (size_t i = 0; i < fds_.size() && !stop_; ++i) {
    char last = '\n';
    while (!stop_) {
      const ssize_t got = read(fds_[i], buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        readStatus_.Fail("ERROR: could not read \"" + paths_[i] + "\": " + std::strerror(errno));
        stop_ = true;
      }
      if (got <= 0) break;
      last = buffer[static_cast<size_t>(got) - 1];
      if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) stop_ = true;
    }
    if (last != '\n' && !stop_ && !WriteAll(out, "\n", 1)) stop_ = true;
  }
  close(out);
}

Status InputFiles::Finish() {
  if (feeder_.joinable()) {
    // The tagger may have stopped reading early: drain the pipe so that the feeder ends.
    stop_ = true;
    char sink[4096];
    while (true) {
      const ssize_t got = read(pipeRead_, sink, sizeof sink);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    feeder_.join();
  }
  if (pipeRead_ >= 0) close(pipeRead_);
  pipeRead_ = -1;
  return readStatus_;
}

int OpenOutput(const std::string& path, const InputFiles& inputs,
               const std::vector<std::string>& others, Status& status) {
  struct stat named {};
  if (stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)) {
    bool clash = inputs.Holds(path);
    for (const std::string& other : others) {
      struct stat info {};
      clash = clash || (stat(other.c_str(), &info) == 0 && SameFile(info, named));
    }
    if (clash) {
      status.Fail("ERROR: -o \"" + path + "\" is also an input of tag: give another file");
      return -1;
    }
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    status.Fail("ERROR: could not open \"" + path + "\" for writing: " + std::strerror(errno));
  }
  return fd;
}

}  // namespace tarsel::tools
