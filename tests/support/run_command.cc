#include "support/run_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace testing_support {

namespace {

// RER_UDAROD_TEST_WRAPPER (for instance "valgrind -q --error-exitcode=99 --leak-check=full")
// runs the project's own commands under a checker; its findings then fail the exact
// comparisons of standard error and status.
std::vector<std::string> Wrapped(const std::vector<std::string>& argv) {
  const char* wrapper = std::getenv("RER_UDAROD_TEST_WRAPPER");
  if (wrapper == nullptr || *wrapper == '\0' || argv.empty() ||
      (argv[0] != RER_UDAROD_BIN && argv[0] != RER_UDAROD_TOOL_BIN)) {
    return argv;
  }
  std::vector<std::string> wrapped;
  std::istringstream words(wrapper);
  for (std::string word; words >> word;) wrapped.push_back(word);
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// Starts `argv` with `input` as its standard input and the write ends of `out` and `err` as
// its standard output and error; the child closes every end of the three pipes.
pid_t Spawn(const std::vector<std::string>& argv, int input, const int (&in)[2],
            const int (&out)[2], const int (&err)[2]) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(input, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& original, const std::string& input) {
  const std::vector<std::string> argv = Wrapped(original);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = Spawn(argv, in[0], in, out, err);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Feed the input and drain both outputs together, so that no pipe fills and blocks.
  signal(SIGPIPE, SIG_IGN);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  CommandResult result;
  size_t written = 0;
  int inFd = in[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int count = 0;
    if (outOpen) fds[count++] = {out[0], POLLIN, 0};
    if (errOpen) fds[count++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll");
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t n = write(inFd, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN) written = input.size();
        if (written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (fds[i].fd == out[0]) outOpen = false;
        else errOpen = false;
        continue;
      }
      (fds[i].fd == out[0] ? result.out : result.err).append(buffer, static_cast<size_t>(n));
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

Coprocess::Coprocess(const std::vector<std::string>& original, const Options& options) {
  const std::vector<std::string> argv = Wrapped(original);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  int inputFile = -1;
  if (!options.inputFile.empty()) {
    inputFile = open(options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFile < 0) throw std::runtime_error("open " + options.inputFile);
  }
  // The flags belong to the pipes' open files, which the command's descriptors share.
  if (options.nonBlockingInput) fcntl(in[0], F_SETFL, O_NONBLOCK);
  if (options.nonBlockingOutput) fcntl(out[1], F_SETFL, O_NONBLOCK);
  if (options.nonBlockingError) fcntl(err[1], F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = Spawn(argv, inputFile >= 0 ? inputFile : in[0], in, out, err);
  if (inputFile >= 0) close(inputFile);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  pid_ = pid;
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (inputFile >= 0) {
    close(in_);
    in_ = -1;
  }
}

Coprocess::~Coprocess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

bool Coprocess::Write(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    if (in_ < 0) return false;
    const ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Coprocess::ReadLine() {
  for (;;) {
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl + 1);
      pending_.erase(0, nl + 1);
      return line;
    }
    pollfd p = {out_, POLLIN, 0};
    const int ready = poll(&p, 1, 20000);
    if (ready < 0 && errno == EINTR) continue;
    char buffer[4096];
    const ssize_t n = ready == 1 ? read(out_, buffer, sizeof buffer) : 0;
    if (n <= 0) return std::exchange(pending_, std::string());
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

CommandResult Coprocess::Finish() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  CommandResult result;
  result.out = std::exchange(pending_, std::string());
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[2];
    int count = 0;
    if (outOpen) fds[count++] = {out_, POLLIN, 0};
    if (errOpen) fds[count++] = {err_, POLLIN, 0};
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll");
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (fds[i].fd == out_ ? outOpen : errOpen) = false;
        continue;
      }
      (fds[i].fd == out_ ? result.out : result.err).append(buffer, static_cast<size_t>(n));
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

CommandResult RunWithPausingInput(const std::vector<std::string>& argv, const std::string& input,
                                  size_t burst, bool nonBlockingOutput) {
  Coprocess::Options options;
  options.nonBlockingInput = true;
  options.nonBlockingOutput = nonBlockingOutput;
  options.nonBlockingError = nonBlockingOutput;
  Coprocess command(argv, options);
  for (size_t at = 0; at < input.size(); at += burst) {
    if (!command.Write(input.substr(at, burst))) break;
    // Long enough for the command to empty the pipe and find it empty.
    usleep(10000);
  }
  return command.Finish();
}

CommandResult RunTagger(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {kTagger};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, input);
}

CommandResult RunTool(const std::string& subcommand, const std::vector<std::string>& args,
                      const std::string& input) {
  std::vector<std::string> argv = {kTool, subcommand};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, input);
}

std::string DataPath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/rer_udarod-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::string command = "rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) {
    // Leaving a temporary folder behind is harmless.
  }
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  std::string path = path_ + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) throw std::runtime_error("opendir " + folder);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
