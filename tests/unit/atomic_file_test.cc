// Writing a file whole or not at all: the file replaced only after everything was written,
// readable as any other file, and on each failure the old file kept, the temporary one gone,
// one message, and no descriptor left open.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "common/file_descriptor.h"
#include "support/run_command.h"

namespace tarsel::tools {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

using testing_support::FolderContents;

size_t OpenDescriptors() { return FolderContents("/proc/self/fd").size(); }

struct Written {
  bool ok;
  std::string err;
};

Written Write(const std::string& path, const std::string& bytes) {
  std::ostringstream err;
  std::streambuf* saved = std::cerr.rdbuf(err.rdbuf());
  const Status status = WriteFileAtomically(path, bytes);
  std::cerr.rdbuf(saved);
  return {status.Ok(), err.str() + status.Text()};
}

TEST(AtomicFile, ReplacesTheFileWholeWithTheUsualPermissions) {
  TempDir dir;
  const std::string path = dir.Write("out", "old contents, longer than the new ones");
  const mode_t mask = umask(022);
  const size_t descriptors = OpenDescriptors();
  const Written written = Write(path, "new");
  umask(mask);
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(ReadFile(path), "new");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>{"out"});
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(AtomicFile, FailuresKeepTheOldFileAndLeaveNothingBehind) {
  TempDir dir;
  const std::string folder = dir.Path() + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string missing = dir.Path() + "/none/out";
  struct Case {
    const char* name;
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {"a folder that does not exist", missing,
       "ERROR: could not create a temporary file for \"" + missing +
           "\": No such file or directory\n"},
      {"a folder in the way of the rename", folder,
       "ERROR: could not rename a temporary file to \"" + folder + "\": Is a directory\n"},
  };
  for (const Case& c : cases) {
    const size_t descriptors = OpenDescriptors();
    const Written written = Write(c.path, "bytes");
    EXPECT_FALSE(written.ok) << c.name;
    EXPECT_EQ(written.err, c.err) << c.name;
    EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>{"folder"}) << c.name;
    EXPECT_EQ(FolderContents(folder), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.name;
  }
}

// A write cut short by the file size limit, in a child process that the limit binds alone.
TEST(AtomicFile, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.Write("out", "old");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const size_t descriptors = OpenDescriptors();
    const Written written = Write(path, std::string(8192, 'x'));
    const bool expected =
        !written.ok && written.err == "ERROR: could not write \"" + path + "\": File too large\n" &&
        OpenDescriptors() == descriptors;
    _exit(expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the write did not fail as expected";
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>{"out"});
}

// Inside the library, where a mapped input cut short reads as zeros, a command's output made
// since from those zeros is not written.
TEST(AtomicFile, NothingIsWrittenFromAnInputCutShortInsideTheLibrary) {
  TempDir dir;
  const std::string path = dir.Write("out", "old");
  const std::string input = dir.Write("in", std::string(8192, 'x'));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Mapping::SetRecovering(true);
    MarkCommandStart();
    FileDescriptor fd;
    Mapping mapping;
    const bool mapped = MapWholeFile(input, "crf model", fd, mapping).Ok();
    const bool cut = truncate(input.c_str(), 0) == 0;
    const volatile unsigned char byte = mapping.data()[4096];  // recovered: reads 0
    const Written written = Write(path, "from zeros");
    const bool expected = mapped && cut && byte == 0 && !written.ok &&
                          written.err == "ERROR: crf model \"" + input +
                                             "\" changed while in use: replace models by "
                                             "renaming a new file over them\n";
    _exit(expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write was not refused";
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>({"in", "out"}));
}

TEST(AtomicFile, ALinkThatLeadsBackToItselfIsRefused) {
  TempDir dir;
  const std::string a = dir.Path() + "/a";
  const std::string b = dir.Path() + "/b";
  ASSERT_EQ(symlink("b", a.c_str()), 0);
  ASSERT_EQ(symlink("a", b.c_str()), 0);
  const Written written = Write(a, "bytes");
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(written.err, "ERROR: could not follow the symbolic link \"" + a +
                             "\": Too many levels of symbolic links\n");
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>({"a", "b"}));
}

}  // namespace
}  // namespace tarsel::tools
