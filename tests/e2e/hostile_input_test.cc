// The command on input and files that no well-behaved user sends: it must give the output
// and messages it always gives, and neither crash nor hang.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTagger;
using testing_support::RunCase;
using testing_support::RunTagger;
using testing_support::TempDir;

// Runs the tagger on oversized lines, on paths that are not regular files, on a damaged model and
// on files it may not read, and compares output, messages and exit status with exact values. The
// tests are independent of each other: those that need special files make them in their own
// temporary directory, and the tiny model serves wherever a working one is needed. A refused file
// must end the run with status 1 and messages that name its path.
TEST(HostileInput, HugeLines) {
  const std::string model = DataPath("tiny.model");
  {
    // One token of 50 MB.
    std::string token(50 << 20, 'x');
    CommandResult r = RunTagger({model}, token + "\n");
    // The four extra bytes are "/DT" and the newline.
    EXPECT_EQ(r.out.size(), token.size() + 4);
    // Comparing to an int keeps a mismatch from printing both 50 MB strings.
    EXPECT_EQ(r.out.compare(0, token.size(), token), 0);
    EXPECT_EQ(r.out.substr(token.size()), "/DT\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  {
    // 50 MB of short tokens on one line: 5 million tokens, "the" first.
    std::string line = "the";
    while (line.size() < (50u << 20)) line += " abcdefghi";
    CommandResult r = RunTagger({model}, line + "\n");
    // Stops here on a failed run, since with output shorter than 14 bytes the last substr below
    // would start out of range and throw.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Each round adds 10 bytes to the 3 of "the", so the loop ends at 52428803 bytes with 5242880
    // added tokens.
    const size_t tokens = (line.size() - 3) / 10;
    // "the/DT" takes 6 bytes, each further token 13 (a space, nine letters, a slash and a
    // two-letter tag), and the newline 1.
    EXPECT_EQ(r.out.size(), 6 + tokens * 13 + 1);
    EXPECT_EQ(r.out.substr(0, 17), "the/DT abcdefghi/");
    EXPECT_EQ(r.out.substr(r.out.size() - 14), " abcdefghi/NN\n");
  }
}

TEST(HostileInput, ManyLinesAndSpaces) {
  const std::string model = DataPath("tiny.model");
  // A line of spaces alone holds no token but still gives its one empty output line.
  CommandResult spaces = RunTagger({model}, std::string(1000000, ' ') + "\n");
  EXPECT_EQ(spaces.out, "\n");
  EXPECT_EQ(spaces.status, 0);
  CommandResult empty = RunTagger({model}, std::string(1000000, '\n'));
  EXPECT_EQ(empty.out, std::string(1000000, '\n'));
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(empty.status, 0);
}

TEST(HostileInput, PathsThatAreNoFiles) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/fifo";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // plain open would hang the test. Mode 0600 lets the owner read it, which leaves the file's kind
  // as the reason for the refusal.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string model = DataPath("tiny.model");
  // Each refusal is two lines, first the cause and then the failed mmap(). The lexicon cases pass
  // a working model first, so that the error is the lexicon's.
  const RunCase cases[] = {
      {.name = "a FIFO as model", .args = {fifo}, .input = "the cat\n",
       .err = "ERROR: crf model \"" + fifo +
              "\" is not a regular file\nERROR: could mmap() crf model \"" + fifo + "\"\n",
       .status = 1},
      {.name = "a FIFO as lexicon", .args = {model, fifo}, .input = "the cat\n",
       .err = "ERROR: crf lexicon \"" + fifo + "\" is not a regular file\nERROR: could mmap() "
              "crf lexicon \"" + fifo + "\"\n",
       .status = 1},
      {.name = "a directory as lexicon", .args = {model, dir.Path()}, .input = "the cat\n",
       .err = "ERROR: crf lexicon \"" + dir.Path() + "\" is a directory\nERROR: could mmap() "
              "crf lexicon \"" + dir.Path() + "\"\n",
       .status = 1},
  };
  for (const RunCase& c : cases) ExpectRun({kTagger}, c);
}

TEST(HostileInput, FilesFromTheFuzzingCrashCorpus) {
  struct Case {
    const char* file;
    std::string err;  // "%s" stands for the path
  } cases[] = {
      // Its features were read before the load failed; the command must not tag with them.
      {"fuzz-regressions/text_model/failed-load-keeps-feature-past-weights",
       "ERROR: too many sections in %s\n"},
  };
  for (const Case& c : cases) {
    const std::string path = DataPath(c.file);
    std::string err = c.err;
    // Only the first "%s" is replaced, and each case must have one: without it find gives npos and
    // replace throws.
    err.replace(err.find("%s"), 2, path);
    ExpectRun(RunTagger({path}, "the cat\n"), "", err, 1, c.file);
  }
}

TEST(HostileInput, UnreadableFiles) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  // The content is a working model, so only the mode set next can make the load fail.
  const std::string locked = dir.Write("locked", testing_support::ReadFile(DataPath("tiny.model")));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  CommandResult r = RunTagger({locked}, "the\n");
  EXPECT_EQ(r.err, "ERROR: crf model \"" + locked +
                       "\": Permission denied\nERROR: could not open crf model \"" + locked +
                       "\"\n");
  EXPECT_EQ(r.status, 1);
  // The locked file holds a model, not a lexicon, but the open fails before its content could
  // matter.
  r = RunTagger({DataPath("tiny.model"), locked}, "the\n");
  EXPECT_EQ(r.err, "ERROR: crf lexicon \"" + locked +
                       "\": Permission denied\nERROR: could not open crf lexicon \"" + locked +
                       "\"\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
