// Mapping a whole file: the lines of each failure, and a mapping that moves with its watch.

#include "common/file_descriptor.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "support/run_command.h"

namespace tarsel {
namespace {

using testing_support::TempDir;

TEST(MapWholeFile, SaysEachFailureInItsStatus) {
  TempDir dir;
  const std::string file = dir.Write("l.bin", "abcd");
  const std::string empty = dir.Write("empty", "");
  const std::string missing = dir.Path() + "/missing";
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {file, ""},
      {missing, "ERROR: crf lexicon \"" + missing + "\": No such file or directory\n"
                "ERROR: could not open crf lexicon \"" + missing + "\"\n"},
      {empty, "ERROR: crf lexicon \"" + empty + "\" is empty\n"
              "ERROR: could mmap() crf lexicon \"" + empty + "\"\n"},
      {dir.Path(), "ERROR: crf lexicon \"" + dir.Path() + "\" is a directory\n"
                   "ERROR: could mmap() crf lexicon \"" + dir.Path() + "\"\n"},
  };
  for (const Case& c : cases) {
    FileDescriptor fd;
    Mapping mapping;
    testing::internal::CaptureStderr();
    const Status status = MapWholeFile(c.path, "crf lexicon", fd, mapping);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
    EXPECT_EQ(status.Text(), c.text) << c.path;
    EXPECT_EQ(status.Ok(), c.text.empty()) << c.path;
    EXPECT_EQ(mapping.size(), c.text.empty() ? 4u : 0u) << c.path;
  }
}

// A moved mapping keeps its pages and its watch, and the one moved from holds nothing; so
// a file cut short under the mapping that moved is still told by it. In a child process,
// since recovering from such reads is the whole process's setting.
TEST(Mapping, AMoveTakesThePagesAndTheWatch) {
  TempDir dir;
  const std::string path = dir.Write("l.bin", std::string(8192, 'x'));
  const std::string other = dir.Write("other", "yy");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Mapping::SetRecovering(true);
    FileDescriptor fd;
    Mapping first;
    bool ok = MapWholeFile(path, "crf lexicon", fd, first).Ok();
    const unsigned char* pages = first.data();
    FileDescriptor movedFd(std::move(fd));
    Mapping moved(std::move(first));
    ok = ok && fd.Get() == -1 && movedFd.Get() >= 0 && first.data() == nullptr &&
         first.size() == 0 && moved.data() == pages && moved.size() == 8192;
    // Assigned over a mapping of its own, which goes.
    FileDescriptor otherFd;
    Mapping target;
    ok = ok && MapWholeFile(other, "crf lexicon", otherFd, target).Ok();
    target = std::move(moved);
    ok = ok && target.data() == pages && target.size() == 8192 && moved.data() == nullptr;
    ok = ok && truncate(path.c_str(), 0) == 0;
    const volatile unsigned char byte = target.data()[4096];  // recovered: reads 0
    ok = ok && byte == 0 && moved.ChangedLine().empty() &&
         target.ChangedLine() == "ERROR: crf lexicon \"" + path +
                                     "\" changed while in use: replace lexicons by renaming a "
                                     "new file over them";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tarsel
