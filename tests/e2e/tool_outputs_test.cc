// Runs the subcommands that write a file or standard output and checks where their output
// goes: an OUT that is an input is refused before anything is read, "-" is standard input or
// output, a symbolic link has its target replaced, a device or FIFO is written in place, a
// folder is refused, and read and write errors of the standard streams fail the run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::FolderContents;
using testing_support::kTool;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunCommand;
using testing_support::RunTool;
using testing_support::TempDir;

// The words stand in another order than the lexicon subcommand writes them, which is "dog" before
// "the". The counts and sizes in the reports below depend on this text, the corpus and tiny.model,
// so they change together.
const std::string kLexiconText = "the\tDT\ndog\tNN\n";
const std::string kCorpusText = "the/DT dog/NN\n";

// The inputs of every subcommand in one folder.
struct Inputs {
  // Members are initialized in the order of declaration, so the folder must come before the files
  // written into it. The files are copies, so a run that overwrites one leaves the fixtures as
  // they were.
  TempDir dir;
  std::string model = dir.Write("m.txt", ReadFile(DataPath("tiny.model")));
  std::string lexicon = dir.Write("l.txt", kLexiconText);
  std::string corpus = dir.Write("c.txt", kCorpusText);
  std::string templates = dir.Write("t", ReadFile(DataPath("train/words.template")));
};

// Without the trainer, train only says it was left out: its cases are then skipped.
bool Runs(const std::vector<std::string>& args) {
  // The first argument is the subcommand. The test for an empty list comes before args[0] is
  // looked at.
  return RER_UDAROD_HAS_TRAINER || args.empty() || args[0] != "train";
}

// Both paths appear as they were given on the command line, so an output reached through a link is
// named by the link and standard output by "-".
std::string SameFile(const std::string& out, const std::string& in) {
  return "ERROR: the output \"" + out + "\" is the same file as the input \"" + in +
         "\": writing it would destroy what is read; give another output path\n";
}

// What each subcommand reports on standard output (standard error for "-") after writing OUT.
std::string ModelReport(const std::string& out) {
  // The text before the path is fixed at `wrote "`, which the symbolic link test relies on when it
  // cuts the path out of the report.
  return "wrote \"" + out +
         "\": 2 labels, 2 templates, 2 features kept and 0 dropped (all weights 0), 6 slots, "
         "200 bytes\n";
}
std::string LexiconReport(const std::string& out) {
  return "wrote \"" + out + "\": 2 words (0 left out without a tag of the model), 5 slots, 2 "
         "tags, 98 bytes\n";
}
std::string WordsReport(const std::string& out) {
  return "wrote \"" + out +
         "\": 2 words with 2 word-tag pairs from 2 tokens (0 words left out with no tag seen 1 "
         "times)\n";
}

TEST(ToolOutputs, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsRead) {
  Inputs in;
  const std::string link = in.dir.Path() + "/link";
  // The link target is relative and is resolved from the folder that holds the link, so it means
  // the corpus beside it.
  ASSERT_EQ(symlink("c.txt", link.c_str()), 0);
  const std::string& m = in.model;
  const std::string& l = in.lexicon;
  const std::string& c = in.corpus;
  const std::string& t = in.templates;
  // The comparison is between files and not between path texts: writing to "link" is refused
  // because it leads to c.txt. The eval case has no output file; it is refused because one stream
  // cannot supply two inputs.
  const RunCase cases[] = {
      {.name = "compile-model IN IN", .args = {"compile-model", m, m}, .err = SameFile(m, m),
       .status = 1},
      {.name = "compile-lexicon over its lexicon", .args = {"compile-lexicon", l, m, l},
       .err = SameFile(l, l), .status = 1},
      {.name = "compile-lexicon over its model", .args = {"compile-lexicon", l, m, m},
       .err = SameFile(m, m), .status = 1},
      {.name = "lexicon CORPUS CORPUS", .args = {"lexicon", c, c}, .err = SameFile(c, c),
       .status = 1},
      {.name = "lexicon through a symbolic link", .args = {"lexicon", c, link},
       .err = SameFile(link, c), .status = 1},
      {.name = "train over its corpus", .args = {"train", t, c, c}, .err = SameFile(c, c),
       .status = 1},
      {.name = "train over its template", .args = {"train", t, c, t}, .err = SameFile(t, t),
       .status = 1},
      {.name = "train over its held-out corpus", .args = {"train", "--dev", l, t, c, l},
       .err = SameFile(l, l), .status = 1},
      {.name = "eval with both files on standard input", .args = {"eval", "-", "-"},
       .err = "ERROR: \"-\" (standard input) is given as 2 inputs, and it can be read only "
              "once; give the others as files\n",
       .status = 1},
  };
  for (const RunCase& k : cases) {
    if (!Runs(k.args)) continue;
    ExpectRun({kTool}, k);
    // All inputs are compared after each case, not only the one named as output, so damage is
    // reported under the case that caused it.
    EXPECT_EQ(ReadFile(m), ReadFile(DataPath("tiny.model"))) << k.name;
    EXPECT_EQ(ReadFile(l), kLexiconText) << k.name;
    EXPECT_EQ(ReadFile(c), kCorpusText) << k.name;
    // The full list of names also catches a temporary file left behind, or a link that was
    // replaced or removed under another name.
    EXPECT_EQ(FolderContents(in.dir.Path()),
              std::vector<std::string>({"c.txt", "l.txt", "link", "m.txt", "t"}))
        << k.name;
  }
  // Standard output redirected onto the input is the same file too.
  ExpectRun(RunCommand({"/bin/sh", "-c", "exec \"$0\" lexicon \"$1\" - >> \"$1\"", kTool, c}), "",
            SameFile("-", c), 1, "standard output onto the corpus");
  // The shell opened the corpus with >>, which leaves its contents alone. With > the shell itself
  // would have emptied the file before the tool started, and this check would say nothing about
  // the tool.
  EXPECT_EQ(ReadFile(c), kCorpusText);
}

TEST(ToolOutputs, DashIsStandardOutputAndStandardInput) {
  Inputs in;
  // This file is the reference for the cases below: what goes to standard output must equal, byte
  // for byte, what goes to a named file.
  const std::string binary = in.dir.Path() + "/m.bin";
  ASSERT_EQ(RunTool("compile-model", {in.model, binary}).status, 0);
  const std::string words = "dog\tNN\nthe\tDT\n";
  // compile-lexicon's file, to compare its standard output with.
  ASSERT_EQ(RunTool("compile-lexicon", {in.lexicon, in.model, binary + ".lex"}).status, 0);
  // Each ReadFile and the RunTool for eval are evaluated while the array is built, before the
  // first case runs. Later cases write m.bin and m.bin.lex again, but the expected bytes are
  // already held in the strings. In the info output, 2 entries in 6 slots give the fill of 0.333.
  const RunCase cases[] = {
      {.name = "compile-model to standard output", .args = {"compile-model", in.model, "-"},
       .out = ReadFile(binary), .err = ModelReport("-")},
      {.name = "compile-model from standard input", .args = {"compile-model", "-", binary},
       .input = ReadFile(in.model), .out = ModelReport(binary)},
      {.name = "compile-lexicon from standard input to standard output",
       .args = {"compile-lexicon", "-", in.model, "-"}, .input = kLexiconText,
       .out = ReadFile(binary + ".lex"), .err = LexiconReport("-")},
      {.name = "compile-lexicon with the model on standard input",
       .args = {"compile-lexicon", in.lexicon, "-", binary + ".lex"}, .input = ReadFile(binary),
       .out = LexiconReport(binary + ".lex")},
      {.name = "lexicon from standard input to standard output", .args = {"lexicon", "-", "-"},
       .input = kCorpusText, .out = words, .err = WordsReport("-")},
      {.name = "info from standard input", .args = {"info", "-"}, .input = ReadFile(binary),
       .out = "form: binary\nlabels: 2\ntags: DT NN\ntemplates: 2\nclique: offset 1, size 2\nslots: 6\n"
              "entries: 2\nfill: 0.333\nlongest run: 2\ntrailer: version 1\ncost-factor: 1\n"
              "memory: transition matrix 32 bytes\nbytes: 200\n"},
      {.name = "eval with the tagged file on standard input",
       .args = {"eval", "--json", in.corpus, "-"}, .input = kCorpusText,
       .out = RunTool("eval", {"--json", in.corpus, in.corpus}).out},
  };
  // When the output is "-", the report moves to standard error, so that standard output carries
  // nothing but the file. When only an input is "-", the report stays on standard output.
  for (const RunCase& k : cases) ExpectRun({kTool}, k);
  // A regular file on standard input is mapped as it is.
  ExpectRun(RunCommand({"/bin/sh", "-c", "exec \"$0\" info - < \"$1\"", kTool, binary}),
            "form: binary\nlabels: 2\ntags: DT NN\ntemplates: 2\nclique: offset 1, size 2\nslots: 6\n"
            "entries: 2\nfill: 0.333\nlongest run: 2\ntrailer: version 1\ncost-factor: 1\n"
              "memory: transition matrix 32 bytes\nbytes: 200\n",
            "", 0, "info from a file on standard input");
}

TEST(ToolOutputs, TrainReadsStandardInputAndWritesStandardOutput) {
  if (!RER_UDAROD_HAS_TRAINER) GTEST_SKIP() << "built without the trainer";
  Inputs in;
  const std::string model = in.dir.Path() + "/model.txt";
  // The first run writes a named file, and the second gets the same options and corpus through the
  // standard streams. Any change to the options must be made in both, since the two models are
  // compared byte for byte.
  CommandResult file = RunTool("train", {"-m", "2", "-p", "1", in.templates, in.corpus, model});
  ASSERT_EQ(file.status, 0) << file.err;
  CommandResult piped = RunTool("train", {"-m", "2", "-p", "1", in.templates, "-", "-"},
                                kCorpusText);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadFile(model));
  // Only this part is looked for, because training may print more on standard error. The counts
  // come from the one sentence "the/DT dog/NN".
  EXPECT_NE(piped.err.find("corpus \"-\": 1 sentences, 2 tokens, 2 labels\n"), std::string::npos)
      << piped.err;
}

TEST(ToolOutputs, ASymbolicLinkHasItsTargetReplacedBesideIt) {
  Inputs in;
  // The target lies in a folder of its own, so a temporary file made beside it can be told from
  // the files beside the link.
  const std::string elsewhere = in.dir.Path() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before OUT
    std::string report;             // after the quoted path
  };
  // With an empty path a report begins with `wrote ""`, which is 8 characters, so substr(8) leaves
  // the part from the colon on. The link's path is put in front of it when the run is checked.
  const Case cases[] = {
      {"compile-model", {"compile-model", in.model}, ModelReport("").substr(8)},
      {"compile-lexicon", {"compile-lexicon", in.lexicon, in.model}, LexiconReport("").substr(8)},
      {"lexicon", {"lexicon", in.corpus}, WordsReport("").substr(8)},
  };
  for (const Case& c : cases) {
    for (bool exists : {true, false}) {
      const std::string target = elsewhere + "/target";
      const std::string link = in.dir.Path() + "/out";
      // Removing a path that does not exist is no error, so the first round needs no special case.
      // Removing the link takes away the link itself and not its target.
      std::filesystem::remove(target);
      std::filesystem::remove(link);
      // The target starts with the lexicon text, so a run that leaves it untouched does not match
      // the expected output, which is different for each of the three commands.
      if (exists) std::filesystem::copy_file(in.lexicon, target);
      // A relative link, resolved from the folder that holds it.
      ASSERT_EQ(symlink("elsewhere/target", link.c_str()), 0);
      std::vector<std::string> args = c.args;
      args.push_back(link);
      const std::string name = std::string(c.name) + (exists ? "" : ", target not there yet");
      // The same command is also run with an ordinary path as its output, and the file it writes
      // is what the link's target must equal.
      std::vector<std::string> direct = c.args;
      direct.push_back(in.dir.Path() + "/direct");
      ASSERT_EQ(RunTool(direct[0], {direct.begin() + 1, direct.end()}).status, 0) << name;
      // RunTool takes the subcommand apart from its arguments, so the first element is split off.
      // The report must name the link and not the file it leads to.
      ExpectRun(RunTool(args[0], {args.begin() + 1, args.end()}),
                "wrote \"" + link + "\"" + c.report, "", 0, name);
      // A tool that renamed its new file over the link would leave a regular file here, and the
      // target would keep its old contents.
      EXPECT_TRUE(std::filesystem::is_symlink(link)) << name;
      EXPECT_EQ(ReadFile(target), ReadFile(in.dir.Path() + "/direct")) << name;
      // Nothing but the target may remain, whether it was there before the run or was created by
      // it.
      EXPECT_EQ(FolderContents(elsewhere), std::vector<std::string>{"target"}) << name;
    }
  }
}

TEST(ToolOutputs, ADeviceOrAFifoIsWrittenInPlace) {
  Inputs in;
  // The devices are reached through links of the test's own folder, so that a tool that
  // renamed over its OUT would replace the link, never the host's /dev/null.
  const std::string null = in.dir.Path() + "/null";
  const std::string full = in.dir.Path() + "/full";
  ASSERT_EQ(symlink("/dev/null", null.c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
  ExpectRun(RunTool("lexicon", {in.corpus, null}), WordsReport(null), "", 0, "/dev/null");
  // is_symlink looks at the link itself, while is_character_file follows it. Together they show
  // that the link is still there and still leads to a device.
  EXPECT_TRUE(std::filesystem::is_symlink(null));
  EXPECT_TRUE(std::filesystem::is_character_file(null));
  // Every write to /dev/full fails for lack of space, so the run must end with status 1 and
  // without a report.
  ExpectRun(RunTool("compile-model", {in.model, full}), "",
            "ERROR: could not write \"" + full + "\": No space left on device\n", 1, "/dev/full");
  EXPECT_TRUE(std::filesystem::is_character_file(full));

  const std::string fifo = in.dir.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading first, without waiting for a writer, so that the tool's open does not
  // wait either; what it wrote is then in the pipe, and a FIFO renamed over leaves it empty.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Nobody reads while the tool runs, so its whole output has to fit into the pipe. Here it is 14
  // bytes, two lines of 7.
  ExpectRun(RunTool("lexicon", {in.corpus, fifo}), WordsReport(fifo), "", 0, "a FIFO");
  char buffer[256];
  // The tool has already ended, so the read does not have to wait: with nothing in the pipe and no
  // writer it returns 0. That, like an error, becomes an empty string, and the comparison fails.
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "dog\tNN\nthe\tDT\n");
  // The path must still be a FIFO; a regular file renamed over it would change the type.
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
}

TEST(ToolOutputs, AFolderIsRefusedAsTheOutput) {
  Inputs in;
  const std::string folder = in.dir.Path() + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string err =
      "ERROR: cannot write \"" + folder + "\": it is a folder; give the path of a file to write\n";
  const RunCase cases[] = {
      {.name = "compile-model", .args = {"compile-model", in.model, folder}, .err = err,
       .status = 1},
      {.name = "compile-lexicon", .args = {"compile-lexicon", in.lexicon, in.model, folder},
       .err = err, .status = 1},
      {.name = "lexicon", .args = {"lexicon", in.corpus, folder}, .err = err, .status = 1},
      {.name = "train", .args = {"train", in.templates, in.corpus, folder}, .err = err,
       .status = 1},
  };
  for (const RunCase& k : cases) {
    if (!Runs(k.args)) continue;
    ExpectRun({kTool}, k);
    // The folder must also stay empty: the output may not be placed inside it under some other
    // name, and no temporary file may remain there.
    EXPECT_EQ(FolderContents(folder), std::vector<std::string>{}) << k.name;
  }
}

TEST(ToolOutputs, StandardStreamErrorsFailTheRun) {
  Inputs in;
  const std::string binary = in.dir.Path() + "/m.bin";
  // The info case in the table reads m.bin, so it has to be compiled before the cases run.
  ASSERT_EQ(RunTool("compile-model", {in.model, binary}).status, 0);
  // A closed stream is found before the command runs.
  const std::string closed =
      "ERROR: standard input is closed: run rer_udarod-tool with standard input, output and "
      "error open (/dev/null for one it does not use)\n";
  const std::string folder = "ERROR: could not read standard input: Is a directory\n";
  const std::string full = "ERROR: could not write standard output: No space left on device\n";
  struct Case {
    const char* name;
    std::string shell;  // "$0" is the tool, "$1" the folder of the inputs
    std::string err;
  };
  // In the shell, <&- starts the tool with standard input closed, while < / gives it an open
  // descriptor on which read fails. Where a command writes "$1/x" with standard output on
  // /dev/full, the file itself can be written but the report cannot, and that alone must fail the
  // run. In the case with echo, the status is the tool's, as the last command of the pipeline.
  const Case cases[] = {
      {"features, standard input closed", "exec \"$0\" features <&-", closed},
      {"features, standard input a folder", "exec \"$0\" features < /", folder},
      {"features --gold, standard input a folder", "exec \"$0\" features --gold < /", folder},
      {"features, standard output full", "echo a | \"$0\" features > /dev/full", full},
      {"info, standard output full", "exec \"$0\" info \"$1/m.bin\" > /dev/full", full},
      {"info -, standard input closed", "exec \"$0\" info - <&-", closed},
      {"eval, standard output full", "exec \"$0\" eval \"$1/c.txt\" \"$1/c.txt\" > /dev/full",
       full},
      {"eval -, standard input a folder", "exec \"$0\" eval \"$1/c.txt\" - < /", folder},
      {"lexicon, standard output full", "exec \"$0\" lexicon \"$1/c.txt\" \"$1/x\" > /dev/full",
       full},
      {"lexicon to standard output full", "exec \"$0\" lexicon \"$1/c.txt\" - > /dev/full",
       full},
      {"lexicon -, standard input closed", "exec \"$0\" lexicon - \"$1/x\" <&-", closed},
      {"compile-model, standard output full",
       "exec \"$0\" compile-model \"$1/m.txt\" \"$1/x\" > /dev/full", full},
      {"compile-lexicon -, standard input a folder",
       "exec \"$0\" compile-lexicon - \"$1/m.txt\" \"$1/x\" < /",
       "ERROR: could not read lexicon \"-\": Is a directory\n"},
      {"the tool's help, standard output full", "exec \"$0\" --help > /dev/full", full},
      {"a command's help, standard output full", "exec \"$0\" info --help > /dev/full", full},
      {"train -, standard input a folder",
       "exec \"$0\" train \"$1/t\" - \"$1/x\" < /", folder},
  };
  for (const Case& c : cases) {
    // The spaces around the word keep the match to the subcommand itself.
    if (!RER_UDAROD_HAS_TRAINER && c.shell.find(" train ") != std::string::npos) continue;
    ExpectRun(RunCommand({"/bin/sh", "-c", c.shell, kTool, in.dir.Path()}), "", c.err, 1,
              c.name);
  }
}

// Past the limit of `ulimit -f`, a write fails as any other: one line, status 1, the old file
// kept and no temporary left beside it.
TEST(ToolOutputs, AFilePastTheSizeLimitIsAWriteError) {
  TempDir dir;
  // Inputs whose outputs are several kilobytes, well past the limit of 2 blocks.
  std::vector<std::string> features = {"0 B"}, weights(4, "0.5");
  std::string lexicon, corpus, sentences;
  for (int i = 0; i < 400; ++i) {
    const std::string word = "word" + std::to_string(i);
    // The two labels give "B" the weights 0 to 3, and each word takes the next two: word0 starts
    // at 4, word1 at 6 and word399 at 802. That makes 804 weights in all, so the last feature ends
    // exactly at the end of the list.
    features.push_back(std::to_string(4 + 2 * i) + " U00:" + word);
    // These must stay two per word, in step with the 4 + 2 * i above. They are not zero, because
    // the model report counts features whose weights are all 0 as dropped.
    weights.insert(weights.end(), {"1", "-1"});
    lexicon += word + "\tDT\n";
    // The lexicon made from this corpus has a line such as "word399\tNN\n", 11 bytes, for each
    // word, about 4300 bytes in all. The limit is 2 blocks of 512 or 1024 bytes, depending on the
    // shell, so the output passes it either way.
    corpus += word + "/NN\n";
    sentences += word + " the\n";
  }
  dir.Write("m.txt", testing_support::ModelText({"DT", "NN"}, {"U00:%x[0,0]", "B"}, features,
                                                weights));
  dir.Write("l.txt", lexicon);
  dir.Write("c.txt", corpus);
  dir.Write("s.txt", sentences);
  dir.Write("t", ReadFile(DataPath("train/words.template")));
  // The text starts with the quote that closes the path in the message.
  const std::string tooLarge = "\": File too large\n";
  struct Case {
    const char* name;
    std::string shell;  // after "ulimit -f 2; cd FOLDER;", "$0" the tool, "$1" the tagger
    std::string err;
  };
  // Training also writes other lines to standard error, so its case collects them in "e", passes
  // on only the last one and returns the status saved in s. It cannot use exec, since the shell
  // still has work to do afterwards, and it removes "e" so that the folder listing stays as
  // expected.
  const Case cases[] = {
      {"compile-model", "exec \"$0\" compile-model m.txt out",
       "ERROR: could not write \"out" + tooLarge},
      {"compile-lexicon", "exec \"$0\" compile-lexicon l.txt m.txt out",
       "ERROR: could not write \"out" + tooLarge},
      {"lexicon", "exec \"$0\" lexicon c.txt out", "ERROR: could not write \"out" + tooLarge},
      {"train",
       "\"$0\" train -m 1 -p 1 t c.txt out 2> e; s=$?; tail -n 1 e >&2; rm e; exit $s",
       "ERROR: could not write \"out" + tooLarge},
      {"tag", "exec \"$0\" tag m.txt < s.txt >> out",
       "ERROR: could not write standard output: File too large\n"},
      {"the tagger", "exec \"$1\" m.txt < s.txt >> out",
       "ERROR: could not write standard output: File too large\n"},
  };
  for (const Case& c : cases) {
    if (!RER_UDAROD_HAS_TRAINER && c.shell.find(" train ") != std::string::npos) continue;
    // The file is written anew for each case, because the tagging cases append to it.
    dir.Write("out", "old\n");
    // The limit is set in the shell and inherited by the program it starts. A failed cd ends with
    // 9, which cannot be taken for the expected status 1. Running inside the folder lets the
    // messages name plain "out".
    const std::string shell = "ulimit -f 2; cd \"$2\" || exit 9; " + c.shell;
    const CommandResult r =
        RunCommand({"/bin/sh", "-c", shell, kTool, testing_support::kTagger, dir.Path()});
    // A write past the limit also raises SIGXFSZ, which ends a process by default. The message and
    // status 1 are therefore possible only if the program survives the signal and sees the write
    // fail.
    ExpectRun(r, "", c.err, 1, c.name);
    // The tagger appends to its output as it goes; the others keep the old file whole.
    if (c.shell.find(">> out") == std::string::npos) {
      EXPECT_EQ(ReadFile(dir.Path() + "/out"), "old\n") << c.name;
    }
    // The same six names are expected after every case, so a temporary file from a failed write
    // shows up here.
    EXPECT_EQ(FolderContents(dir.Path()),
              (std::vector<std::string>{"c.txt", "l.txt", "m.txt", "out", "s.txt", "t"}))
        << c.name;
  }
}

// The version is the project's, as the top CMakeLists.txt declares it; then the build.
TEST(ToolOutputs, VersionAndTheCommandsHelp) {
  // Plain string work rather than <regex>, which g++ warns about in sanitizer builds.
  const std::string cmake = ReadFile(DataPath("../../CMakeLists.txt"));
  const std::string marker = "project(rer_udarod VERSION ";
  const size_t at = cmake.find(marker);
  // The test stops here if the marker is not found, since the position is used for the arithmetic
  // below.
  ASSERT_NE(at, std::string::npos);
  const size_t start = at + marker.size();
  // The version is the text between the marker and the next space, so the project line needs a
  // space after the version number.
  const std::string declared = cmake.substr(start, cmake.find(' ', start) - start);
  CommandResult version = RunCommand({kTool, "--version"});
  const std::string prefix = "rer_udarod-tool " + declared + " (";
  // What stands in the parentheses depends on the build, so only its shape is checked: the version
  // in front, a comma somewhere and " build)" at the end.
  EXPECT_TRUE(version.out.starts_with(prefix) && version.out.ends_with(" build)\n") &&
              version.out.find(", ") != std::string::npos)
      << version.out;
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.status, 0);
  ExpectRun(RunCommand({"/bin/sh", "-c", "exec \"$0\" --version > /dev/full", kTool}), "",
            "ERROR: could not write standard output: No space left on device\n", 1,
            "--version to a full device");

  CommandResult help = RunCommand({kTool, "--help"});
  // Only the beginning and the end of the help are fixed here, so the list of commands between
  // them can change without touching this test.
  EXPECT_TRUE(help.out.starts_with(
      "usage: rer_udarod-tool <command> [arguments]\n       rer_udarod-tool --version\n"))
      << help.out;
  EXPECT_TRUE(help.out.ends_with(
      "\nA path \"-\" is standard input where a command reads, standard output where it "
      "writes.\n'rer_udarod-tool <command> --help' describes one command and its options.\n"))
      << help.out;
  EXPECT_EQ(help.status, 0);
}

}  // namespace
