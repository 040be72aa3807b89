// rer_udarod-tool tag with its files named: -m MODEL [-l LEXICON] and input files as
// arguments, read in order as one stream, and -o for the output; standard input and output
// stay the default.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTool;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunTool;
using testing_support::TempDir;

// Two labels, DT and NN: "the" leans to DT, DT then NN is the favourite.
const std::string kModel = DataPath("tiny.model");
const std::string kUsage = testing_support::kTagUsage;

// Files are joined by lines, not bytes: no-end.txt holds "the" without a newline, and plain
// joining would make "thecat the" of it and b.txt. The empty file adds no sentence, while the
// empty line that ends b.txt is one and gives an empty line out.
TEST(TagFiles, ReadsTheFilesInOrderAsOneStream) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "the cat\n");
  const std::string noEnd = dir.Write("no-end.txt", "the");  // its last line without "\n"
  const std::string empty = dir.Write("empty.txt", "");
  const std::string b = dir.Write("b.txt", "cat the\n\n");
  // The model alone tags "cat" NN after "the", so DT in the output shows that the lexicon was
  // used.
  const std::string lexicon = dir.Write("cat.lex", "cat\tDT\n");
  const std::string c1 = dir.Write(
      "1.conllu", "# sent_id = 1\n1\tthe\t_\t_\t_\t_\t_\t_\t_\t_\n2\tcat\t_\t_\t_\t_\t_\t_\t_\t_\n\n");
  // Word ids start again at 1 here, and the empty line that ends 1.conllu keeps the two sentences
  // apart. The tag goes into the fourth column; the comment line and the other columns come out as
  // they were.
  const std::string c2 = dir.Write("2.conllu", "1\tthe\t_\t_\t_\t_\t_\t_\t_\t_\n\n");
  const RunCase cases[] = {
      {"one file", {"-m", kModel, a}, "", "the/DT cat/NN\n"},
      {"files in order, a last line without its end kept apart, an empty file",
       {"-m", kModel, a, noEnd, empty, b}, "", "the/DT cat/NN\nthe/DT\ncat/DT the/DT\n\n"},
      {"\"-\": standard input where it stands", {"-m", kModel, a, "-", b}, "the\n",
       "the/DT cat/NN\nthe/DT\ncat/DT the/DT\n\n"},
      {"no file: standard input", {"-m", kModel}, "the cat\n", "the/DT cat/NN\n"},
      {"-o -: standard output", {"-o", "-", "-m", kModel, a}, "", "the/DT cat/NN\n"},
      {"the long forms, and a lexicon", {"--model", kModel, "--lexicon", lexicon, a}, "",
       "the/DT cat/DT\n"},
      {"-l before MODEL on standard input", {"-l", lexicon, kModel}, "the cat\n",
       "the/DT cat/DT\n"},
      {"threads over several files", {"-t", "3", "-m", kModel, a, b, a}, "",
       "the/DT cat/NN\ncat/DT the/DT\n\nthe/DT cat/NN\n"},
      {"CoNLL-U files as one stream", {"--format", "conllu", "-m", kModel, c1, c2}, "",
       "# sent_id = 1\n1\tthe\t_\tDT\t_\t_\t_\t_\t_\t_\n2\tcat\t_\tNN\t_\t_\t_\t_\t_\t_\n\n"
       "1\tthe\t_\tDT\t_\t_\t_\t_\t_\t_\n\n"},
      {"MODEL LEXICON and a file: three paths without -m", {kModel, lexicon, a}, "", "", kUsage,
       2},
      {"-l with MODEL and LEXICON", {"-l", lexicon, kModel, lexicon}, "", "", kUsage, 2},
      {"an empty model name", {"-m", "", a}, "", "",
       "ERROR: -m wants a model file, not \"\"\n" + kUsage, 2},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "tag"}, c);
}

// Each input that cannot be read is reported, not just the first, so one run names both the
// missing file and the folder, in the order of the arguments, and a.txt stays untagged although it
// is readable.
TEST(TagFiles, OpensEveryInputBeforeTagging) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "the cat\n");
  const std::string absent = dir.Path() + "/absent.txt";
  const std::string out = dir.Path() + "/out.txt";
  // Nothing is tagged, nor the output created, when one file cannot be read.
  ExpectRun({kTool, "tag"},
            {.name = "a missing file and a folder",
             .args = {"-o", out, "-m", kModel, a, absent, dir.Path()},
             .err = "ERROR: could not open \"" + absent + "\": No such file or directory\n"
                    "ERROR: could not read \"" + dir.Path() + "\": Is a directory\n",
             .status = 1});
  // The test never creates out.txt, so finding it would mean that the output was opened before the
  // inputs had been checked.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(TagFiles, WritesTheOutputFile) {
  TempDir dir;
  const std::string a = dir.Write("a.txt", "the cat\n");
  const std::string out = dir.Path() + "/out.txt";
  const std::string kept = dir.Write("kept.txt", "as it was\n");
  const RunCase cases[] = {
      {"-o after the files", {"-m", kModel, a, "-o", out}},
      {"--output=, from standard input", {"--output=" + out, kModel}, "the cat\n"},
  };
  for (const RunCase& c : cases) {
    // Written again for each case, so that the second cannot pass on the first one's result. The
    // old content has 28 bytes and the tags 14: a file opened without truncation would keep a tail
    // of it.
    dir.Write("out.txt", "an older and longer content\n");
    ExpectRun({kTool, "tag"}, c);
    EXPECT_EQ(ReadFile(out), "the/DT cat/NN\n") << c.name;
  }
  // Refused, each file left as it was.
  const RunCase refused[] = {
      {"an input", {"-m", kModel, "-o", a, a}, "", "",
       "ERROR: -o \"" + a + "\" is also an input of tag: give another file\n", 1},
      {"standard input's file", {"-o", a, kModel}, "", "",
       "ERROR: -o \"" + a + "\" is also an input of tag: give another file\n", 1},
      {"the model", {"-o", kModel, kModel}, "the\n", "",
       "ERROR: -o \"" + kModel + "\" is also an input of tag: give another file\n", 1},
      {"a folder that does not exist", {"-o", dir.Path() + "/no/out.txt", kModel}, "the\n", "",
       "ERROR: could not open \"" + dir.Path() +
           "/no/out.txt\" for writing: No such file or directory\n",
       1},
      {"a model that does not load", {"-o", kept, dir.Path() + "/absent.model"}, "the\n", "",
       "ERROR: crf model \"" + dir.Path() + "/absent.model\": No such file or directory\n"
       "ERROR: could not open crf model \"" + dir.Path() + "/absent.model\"\n",
       1},
  };
  // The model is test data that other tests read too, and one case names it as the output, so its
  // bytes are taken before the runs and compared after them.
  const std::string model = ReadFile(kModel);
  for (const RunCase& c : refused) {
    const std::vector<std::string> args = c.args;
    if (c.name == "standard input's file") {
      // Standard input is the file itself.
      const auto r = testing_support::RunCommand(
          {"/bin/sh", "-c", "exec \"$0\" tag -o \"$1\" \"$2\" < \"$1\"", kTool, a, kModel});
      // In this command a.txt is named only after -o and otherwise reaches the tool as its open
      // standard input, so the clash cannot be found by comparing the path arguments.
      testing_support::ExpectRun(r, c.out, c.err, c.status, c.name);
      continue;
    }
    ExpectRun({kTool, "tag"}, c);
  }
  // Opening a.txt for writing would have emptied it, so the refusal has to come before that.
  EXPECT_EQ(ReadFile(a), "the cat\n");
  // A model that fails to load must do so before the output is opened, or the earlier content
  // would be lost.
  EXPECT_EQ(ReadFile(kept), "as it was\n");
  EXPECT_EQ(ReadFile(kModel), model);
}

// One name for each format and option across the subcommands, the old ones kept, and values
// attached to one-letter options as crf_test takes them.
TEST(TagFiles, SpellingsOfTheSameOptions) {
  const std::string input = "the cat\n";
  // Each pair takes its expected result from running the second spelling, then holds the first to
  // it.
  const struct {
    std::vector<std::string> args, same;
  } cases[] = {
      {{"-v1", "-n2", kModel}, {"-v", "1", "-n", "2", kModel}},
      {{"-v2", "-t2", kModel}, {"--verbose", "2", "--threads", "2", kModel}},
      {{"--format", "text", kModel}, {"--format", "word-tag", kModel}},
      {{"--format", "word-tag", kModel}, {kModel}},
  };
  for (const auto& c : cases) {
    const auto want = RunTool("tag", c.same, input);
    // Two spellings that are refused alike would also compare equal, so the reference run has to
    // succeed.
    ASSERT_EQ(want.status, 0);
    ExpectRun(RunTool("tag", c.args, input), want.out, want.err, want.status, c.args[0]);
  }
  // The corpora's format: word-tag, or text, in eval as in tag.
  TempDir dir;
  const std::string gold = dir.Write("gold.txt", "the/DT cat/NN\n");
  // This run leaves --tagged-format out and the next one gives it, so equal results also show that
  // the default reads this file the same way. One file can serve as both sides, since only the
  // spelling is tested.
  const auto evaluated = RunTool("eval", {"--format", "word-tag", gold, gold});
  ASSERT_EQ(evaluated.status, 0);
  ExpectRun(RunTool("eval", {"--format", "text", "--tagged-format", "text", gold, gold}),
            evaluated.out, evaluated.err, 0, "eval --format text");
}

}  // namespace
