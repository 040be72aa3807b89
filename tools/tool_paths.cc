/*
 * Checks the paths a command is given and opens its inputs, with "-" standing for a standard
 * stream throughout. The same-file checks compare device and inode where the files exist, and
 * DistinctOutputs() falls back to resolved names where they don't yet. Failures mostly travel as a
 * Status holding one message, which Tell() turns into output and a bool. The path checks belong
 * before the work and the two Finish functions after it, since a stream error may show up only
 * then.
 */
#include "tool_paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "common/file_descriptor.h"
#include "common/standard_streams.h"

namespace tarsel::tools {

namespace {

// The file `path` names, as stat() sees it ("-" as the given standard stream).
bool Stat(std::string_view path, int standardFd, struct stat& info) {
  // The descriptor stands for whatever it was redirected to, so reading "a.txt" while standard
  // output goes to "a.txt" is seen as one file.
  if (IsStandardStream(path)) return fstat(standardFd, &info) == 0;
  return stat(std::string(path).c_str(), &info) == 0;
}

Status StandardInputFailed(int error) {
  return Status::Error(std::string("ERROR: could not read standard input: ") +
                       std::strerror(error));
}

// The file a write to `path` lands in: the end of its links, named through the real path of
// its folder, so that two spellings of one file compare equal before it exists. False when
// the folder cannot be resolved, which the write itself will report.
bool WrittenFile(const std::string& path, std::string& file) {
  std::string target;
  if (!FollowLinks(path, target)) return false;
  // Without a slash the folder is "." and the name is the whole target; "d/out" splits into "d/"
  // and "out". In the root folder the result starts with "//", which still compares equal because
  // both names are built here.
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr) return false;
  file = std::string(real) + "/" + target.substr(slash == std::string::npos ? 0 : slash + 1);
  return true;
}

}  // namespace

Status DistinctOutputs(const std::string& first, const std::string& second) {
  struct stat a {}, b {};
  bool same = false;
  if (IsStandardStream(first) || IsStandardStream(second)) {
    same = first == second;
  } else if (stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0) {
    // As in CheckOutput, a device or a FIFO given twice is the caller's choice.
    same = S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  } else {
    // At least one path could not be looked up, so there are no two inodes to compare and the
    // resolved names decide. If either cannot be resolved, the outputs count as distinct.
    std::string firstFile, secondFile;
    same = WrittenFile(first, firstFile) && WrittenFile(second, secondFile) &&
           firstFile == secondFile;
  }
  if (!same) return Status();
  return Status::Error("ERROR: the outputs \"" + first + "\" and \"" + second +
                       "\" are the same file: one would overwrite the other; give each its own "
                       "path");
}

Status OneStandardInput(std::initializer_list<std::string_view> inputs) {
  size_t standard = 0;
  for (std::string_view input : inputs) standard += IsStandardStream(input);
  if (standard <= 1) return Status();
  return Status::Error("ERROR: \"-\" (standard input) is given as " + std::to_string(standard) +
                       " inputs, and it can be read only once; give the others as files");
}

Status CheckOutput(const std::string& out, std::initializer_list<std::string_view> inputs) {
  // Comes before the output is looked up, since the early return for a new file would otherwise
  // skip this check.
  if (Status one = OneStandardInput(inputs); !one.Ok()) return one;
  struct stat outInfo {};
  if (!Stat(out, STDOUT_FILENO, outInfo)) return Status();  // a new file, or a write that will say
  if (S_ISDIR(outInfo.st_mode)) {
    return Status::Error("ERROR: cannot write \"" + out +
                         "\": it is a folder; give the path of a file to write");
  }
  // Only a regular file is replaced; a device or a FIFO given twice is the caller's choice.
  if (!S_ISREG(outInfo.st_mode)) return Status();
  for (std::string_view input : inputs) {
    struct stat inInfo {};
    if (input.empty() || !Stat(input, STDIN_FILENO, inInfo)) continue;
    // Inode numbers are unique only within one device, so both must match.
    if (inInfo.st_dev == outInfo.st_dev && inInfo.st_ino == outInfo.st_ino) {
      return Status::Error("ERROR: the output \"" + out + "\" is the same file as the input \"" +
                           std::string(input) +
                           "\": writing it would destroy what is read; give another output path");
    }
  }
  return Status();
}

bool Tell(const Status& status) {
  std::cerr << status.Text();
  return status.Ok();
}

Status CheckWritableFolder(const std::string& path) {
  struct stat info {};
  // An existing folder passes here too, as it is not a regular file; CheckOutput() is what refuses
  // it.
  if (IsStandardStream(path) || (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) {
    return Status();
  }
  // A link's target is replaced in the target's folder.
  std::string target;
  if (!FollowLinks(path, target)) {
    return Status::Error("ERROR: could not follow the symbolic link \"" + path +
                         "\": " + std::strerror(errno));
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  // The rename needs write and search permission on the folder, not write permission on the file
  // it replaces.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return Status::Error("ERROR: cannot write \"" + path + "\" into \"" + folder +
                         "\": " + std::strerror(errno));
  }
  return Status();
}

std::ostream& ReportStream(const std::string& out) {
  return IsStandardStream(out) ? std::cerr : std::cout;
}

Status CheckStandardInput() {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0) return StandardInputFailed(errno);
  // fstat() succeeds on a folder and reports no error, so the code a read would fail with is
  // supplied here.
  if (S_ISDIR(info.st_mode)) return StandardInputFailed(EISDIR);
  return Status();
}

bool FinishStandardInput() {
  const int error = StandardInputError();
  // EIO stands in when the stream is bad but no error number is known. Tell() prints the message
  // and its false becomes the result.
  return (error == 0 && !std::cin.bad()) || Tell(StandardInputFailed(error != 0 ? error : EIO));
}

bool FinishStandardOutput() {
  // Output still in the buffer has not met its error yet, so the flush comes before both tests.
  std::cout.flush();
  const int error = StandardOutputError();
  if (error != 0 || !std::cout) {
    std::cerr << "ERROR: could not write standard output: "
              << std::strerror(error != 0 ? error : EIO) << "\n";
    return false;
  }
  return true;
}

bool ReadInput(const std::string& path, std::string& text) {
  // A closed standard input or a folder fails its read (EBADF, EISDIR).
  if (IsStandardStream(path)) return ReadWholeFile(STDIN_FILENO, text);
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return file.Get() >= 0 && ReadWholeFile(file.Get(), text);
}

Status ModelInputPath(const std::string& path, std::string& loadPath) {
  if (!IsStandardStream(path)) {
    loadPath = path;
    return Status();
  }
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
    loadPath = "/dev/stdin";
    return Status();
  }
  std::string bytes;
  if (!ReadWholeFile(STDIN_FILENO, bytes)) return StandardInputFailed(errno);
  // This descriptor must stay open on success: the path built from it below stops working once it
  // is closed.
  const int copy = memfd_create("standard input", MFD_CLOEXEC);
  if (copy < 0 || !WriteWaiting(copy, bytes)) {
    return Status::Error(std::string("ERROR: could not hold standard input in memory: ") +
                         std::strerror(errno));
  }
  // Descriptor 5 gives "/proc/self/fd/5". Opening that path starts at offset 0, so it does not
  // matter that the writing left `copy` at its end.
  loadPath = "/proc/self/fd/" + std::to_string(copy);
  return Status();
}

Status InputStream::Open(const std::string& path) {
  if (IsStandardStream(path)) {
    Status standard = CheckStandardInput();
    if (standard.Ok()) stream_ = &std::cin;
    return standard;
  }
  file_.open(path, std::ios::in | std::ios::binary);
  if (!file_.is_open()) {
    return Status::Error("ERROR: could not open \"" + path + "\": " + std::strerror(errno));
  }
  // Points into this very object, which therefore must not be moved while the stream is in use.
  stream_ = &file_;
  return Status();
}

}  // namespace tarsel::tools
