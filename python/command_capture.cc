#include "command_capture.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "atomic_file.h"
#include "common/file_descriptor.h"

namespace rer_udarod_python {

namespace {

// The commands write through both iostreams and stdio: both are flushed at each switch.
void FlushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// One standard stream sent to a pipe, whose reader thread keeps what comes (and passes it on
// to the original descriptor when echoing) until the stream is put back.
class Redirect {
 public:
  Redirect(int fd, std::string& into, bool echo) : fd_(fd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    saved_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // -1 when the stream was closed
    if (dup2(ends[1], fd) < 0) {
      close(ends[0]);
      close(ends[1]);
      if (saved_ >= 0) close(saved_);
      saved_ = -1;
      return;
    }
    close(ends[1]);
    active_ = true;
    const int echoTo = echo ? saved_ : -1;
    reader_ = std::thread([&into, read_end = ends[0], echoTo] {
      char buffer[65536];
      while (true) {
        const ssize_t n = read(read_end, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        into.append(buffer, static_cast<size_t>(n));
        if (echoTo >= 0) WriteAll(echoTo, buffer, static_cast<size_t>(n));
      }
      close(read_end);
    });
  }

  ~Redirect() {
    if (!active_) return;
    // The pipe's last writer closes here, which ends the reader.
    if (saved_ >= 0) {
      dup2(saved_, fd_);
    } else {
      close(fd_);
    }
    reader_.join();  // before the saved descriptor closes: the reader may be echoing to it
    if (saved_ >= 0) close(saved_);
  }

  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int fd_;
  int saved_ = -1;
  bool active_ = false;
  std::thread reader_;
};

std::mutex commandMutex;

}  // namespace

CommandResult RunCommand(CommandMain main, const std::vector<std::string>& args, bool echo) {
  std::vector<std::string> owned(args);
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  CommandResult result;
  std::lock_guard<std::mutex> lock(commandMutex);
  FlushAll();
  const uint64_t cutsBefore = tarsel::Mapping::RecoveredCuts();
  tarsel::tools::MarkCommandStart();
  {
    Redirect out(STDOUT_FILENO, result.out, false);
    Redirect err(STDERR_FILENO, result.err, echo);
    try {
      result.status = main(std::span<char* const>(argv.data(), argv.size()));
    } catch (const std::bad_alloc&) {
      std::cout.flush();
      std::cerr << "ERROR: out of memory\n";
      result.status = 1;
    }
    FlushAll();
  }
  // The command read zeros where a file it mapped was cut short under it: whatever it
  // wrote came from them, so it failed, whatever status it gave.
  if (tarsel::Mapping::RecoveredCuts() != cutsBefore) {
    const std::string line = tarsel::Mapping::LastCutLine();
    if (result.err.find(line) == std::string::npos) result.err += line + "\n";
    result.status = 1;
  }
  // A stream the command left in a failed state would swallow the next command's messages.
  std::cout.clear();
  std::cerr.clear();
  return result;
}

}  // namespace rer_udarod_python
