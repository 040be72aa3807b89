// Runs the built rer_udarod on fixture models and compares exact output, messages and status.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/expect_run.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTagger;
using testing_support::ModelText;
using testing_support::RunCase;
using testing_support::RunCommand;
using testing_support::RunTagger;
using testing_support::TempDir;

// Only spaces split a line into tokens, and a run of them counts as one. Tabs, carriage returns
// and NUL bytes stay inside the token. Each input line gives one output line, so an empty line
// stays as an empty line, and a last line without a newline still gets one in the output.
TEST(Tagger, LinesAndTokens) {
  // The strings that hold a NUL byte are built with an explicit length, because construction from
  // a plain literal would stop at the NUL. The input "x\0y \xff\xfe\n" is 7 bytes, and the two
  // tags with their slashes make the output 13.
  const RunCase cases[] = {
      {.name = "one sentence", .input = "the cat\n", .out = "the/DT cat/NN\n"},
      {.name = "empty input"},
      {.name = "leading, repeated and trailing spaces", .input = "  the   cat  \n",
       .out = "the/DT cat/NN\n"},
      {.name = "empty lines and lines of spaces", .input = "\n   \nthe\n", .out = "\n\nthe/DT\n"},
      {.name = "a last line without newline", .input = "the cat\nthe",
       .out = "the/DT cat/NN\nthe/DT\n"},
      {.name = "a tab stays inside its token", .input = "the\tcat\n", .out = "the\tcat/DT\n"},
      {.name = "CRLF keeps the carriage return in the last token", .input = "the cat\r\n",
       .out = "the/DT cat\r/NN\n",
       .err = "WARNING: line 1 of standard input ends in a carriage return, which stays in its "
              "last token: convert the file with dos2unix or tr -d '\\r'\n"},
      {.name = "tokens with slashes are written unchanged", .input = "a/b the\n",
       .out = "a/b/DT the/DT\n"},
      {.name = "NUL and high bytes", .input = std::string("x\0y \xff\xfe\n", 7),
       .out = std::string("x\0y/DT \xff\xfe/NN\n", 13),
       .err = "WARNING: line 1 of standard input holds a NUL byte: it is binary data, not "
              "sentences of text (a model or a lexicon goes on the command line)\n"},
  };
  for (const RunCase& c : cases) ExpectRun({kTagger, DataPath("tiny.model")}, c);
}

// Input that is not plain tokenized text is tagged as it is, with one warning for each
// thing that tells so.
TEST(Tagger, WarnsAboutInputThatIsNoPlainText) {
  // This text and the NUL one begin after the line number, so that each case can put its own
  // "WARNING: line N" in front.
  const std::string cr =
      " of standard input ends in a carriage return, which stays in its last token: convert the "
      "file with dos2unix or tr -d '\\r'\n";
  const std::string bom =
      "WARNING: standard input begins with a UTF-8 byte-order mark, which stays in its first "
      "token: remove it with sed '1s/^\\xEF\\xBB\\xBF//'\n";
  const std::string conllu =
      "WARNING: standard input looks like CoNLL-U: the tagger reads one tokenized sentence per "
      "line (rer_udarod-tool tag --format conllu reads CoNLL-U)\n";
  const std::string tagged =
      "WARNING: standard input looks tagged already (word/tag): give the words alone\n";
  const std::string nul =
      " of standard input holds a NUL byte: it is binary data, not sentences of text (a model "
      "or a lexicon goes on the command line)\n";
  // A hex escape takes in every hex digit after it. The "t" ends \xBF here, while a word starting
  // with a letter from a to f would be swallowed into the escape.
  const std::string bomThe = "\xEF\xBB\xBFthe";
  // The length 8 keeps the three NUL bytes. There is no space among the bytes, so the tagger is
  // expected to treat them as one token.
  const std::string header = std::string("S\x12\xfe\xbf\x10\0\0\0", 8);
  // Ten fields separated by tabs and no space: it is recognised as CoNLL-U, yet it is tagged as a
  // single token.
  const std::string conlluLine = "1\tThe\tthe\tDET\tDT\t_\t2\tdet\t_\t_";
  const RunCase cases[] = {
      {.name = "carriage returns: one warning, for the first", .input = "the\ncat\r\nthe\r\n",
       .out = "the/DT\ncat\r/DT\nthe\r/DT\n", .err = "WARNING: line 2" + cr},
      {.name = "a byte-order mark at the start", .input = bomThe + " cat\n",
       .out = bomThe + "/DT cat/NN\n", .err = bom},
      {.name = "a byte-order mark further on is a byte like others",
       .input = "the\n" + bomThe + "\n",
       .out = "the/DT\n" + bomThe + "/DT\n"},
      {.name = "a byte-order mark and CRLF", .input = bomThe + "\r\n",
       .out = bomThe + "\r/DT\n", .err = bom + "WARNING: line 1" + cr},
      {.name = "CoNLL-U comments", .input = "# sent_id = 1\n# text = The cat\n",
       .out = "#/DT sent_id/DT =/DT 1/NN\n#/DT text/DT =/DT The/DT cat/NN\n", .err = conllu},
      {.name = "a CoNLL-U word line after another comment",
       .input = "# newdoc id = a\n" + conlluLine + "\n",
       .out = "#/DT newdoc/DT id/DT =/DT a/NN\n" + conlluLine + "/DT\n", .err = conllu},
      {.name = "a CoNLL-U range line with CRLF", .input = "1-2\tdel\t_\t_\t_\t_\t_\t_\t_\t_\r\n",
       .out = "1-2\tdel\t_\t_\t_\t_\t_\t_\t_\t_\r/DT\n", .err = "WARNING: line 1" + cr + conllu},
      {.name = "ten fields without an index", .input = "x\ta\tb\tc\td\te\tf\tg\th\ti\n",
       .out = "x\ta\tb\tc\td\te\tf\tg\th\ti/DT\n"},
      {.name = "an ordinary comment-like line", .input = "# sentence\n",
       .out = "#/DT sentence/NN\n"},
      {.name = "word/tag after an empty line", .input = "\nThe/DET cat/NOUN ./.\n",
       .out = "\nThe/DET/DT cat/NOUN/DT ././NN\n", .err = tagged},
      {.name = "word/tag with CRLF", .input = "the/DET cat/NOUN\r\n",
       .out = "the/DET/DT cat/NOUN\r/NN\n", .err = "WARNING: line 1" + cr + tagged},
      {.name = "a lower-case tag", .input = "The/DET cat/noun\n",
       .out = "The/DET/DT cat/noun/NN\n"},
      {.name = "slashes in words", .input = "AC/DC rocks\n", .out = "AC/DC/DT rocks/NN\n"},
      {.name = "punctuation alone", .input = "./. ,/,\n", .out = "././DT ,/,/NN\n"},
      // Binary data: the one warning says it all, whatever else its bytes look like.
      {.name = "NUL bytes and carriage returns", .input = header + " the\r\nthe\r\n" + conlluLine + "\n",
       .out = header + "/DT the\r/NN\nthe\r/DT\n" + conlluLine + "/DT\n",
       .err = "WARNING: line 1" + nul},
      {.name = "a NUL byte after a carriage return", .input = "the\r\nx" + std::string(1, '\0') + "\n",
       .out = "the\r/DT\nx" + std::string(1, '\0') + "/DT\n",
       .err = "WARNING: line 1" + cr + "WARNING: line 2" + nul},
      {.name = "a byte-order mark and a NUL byte", .input = bomThe + std::string(1, '\0') + "\n",
       .out = bomThe + std::string(1, '\0') + "/DT\n", .err = "WARNING: line 1" + nul},
      {.name = "word/tag only after the first line", .input = "the cat\nThe/DET\n",
       .out = "the/DT cat/NN\nThe/DET/DT\n"},
  };
  for (const RunCase& c : cases) ExpectRun({kTagger, DataPath("tiny.model")}, c);
}

// Wrong usage ends with status 1 and the usage line on standard error. An empty argument is passed
// over: alone it counts as no model, and before a model it changes nothing.
TEST(Tagger, CommandLine) {
  const std::string usage = "usage: " + kTagger + " <model> [lexicon]\n";
  const std::string model = DataPath("tiny.model");
  const RunCase cases[] = {
      {.name = "no arguments", .err = usage, .status = 1},
      {.name = "-h after the model", .args = {model, "-h"}, .err = usage, .status = 1},
      {.name = "--help", .args = {"--help"}, .err = usage, .status = 1},
      {.name = "three paths", .args = {model, model, model}, .err = usage, .status = 1},
      {.name = "only an empty argument", .args = {""}, .err = usage, .status = 1},
      {.name = "an empty argument before the model", .args = {"", model}, .out = "the/DT\n"},
  };
  // Each with one sentence on standard input.
  for (RunCase c : cases) {
    // The last case needs this sentence for its "the/DT". In the others, a run that went on to tag
    // would show it on standard output, where nothing is expected.
    c.input = "the\n";
    ExpectRun({kTagger}, c);
  }
}

// A sentence is waiting on standard input in every case, so the empty expected output shows that
// no tagging took place.
TEST(Tagger, UnusableModelsStopBeforeReadingInput) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::string err;  // "%s" stands for the path
  } cases[] = {
      {"missing file", dir.Path() + "/missing",
       "ERROR: crf model \"%s\": No such file or directory\n"
       "ERROR: could not open crf model \"%s\"\n"},
      {"empty file", dir.Write("empty", ""),
       "ERROR: crf model \"%s\" is empty\nERROR: could mmap() crf model \"%s\"\n"},
      {"a directory", dir.Path(),
       "ERROR: crf model \"%s\" is a directory\nERROR: could mmap() crf model \"%s\"\n"},
      {"a malformed header", dir.Write("bad", "version 100\ncost-factor\n"),
       "ERROR: malformed line 2 in %s\n"},
      {"no labels", dir.Write("nolabels", "v 1\nc 1\nm 0\nx 12\n\n\nU00:%x[0,0]\n"),
       "ERROR: model \"%s\" has no labels\n"},
  };
  for (const Case& c : cases) {
    std::string err = c.err;
    // The search starts again from the front after each replacement, so every "%s" is filled in.
    // The loop ends only because the path put in does not itself contain "%s".
    for (size_t at; (at = err.find("%s")) != std::string::npos;) err.replace(at, 2, c.path);
    ExpectRun(RunTagger({c.path}, "the cat\n"), "", err, 1, c.name);
  }
}

// With two labels, "B" takes weights 0 to 3 and "U00:a" takes 4 and 5, so "a" scores 1 for X and
// -1 for Y. "U00:b" would need 5 and 6, but there are only six weights, so the whole feature is
// ignored. If its -1 for X still counted, "b" could come out as Y.
TEST(Tagger, ReportsModelProblemsThatStillAllowTagging) {
  TempDir dir;
  std::string path = dir.Write("model", ModelText({"X", "Y"}, {"U00:%x[0,0]", "U01:%x[0,12]", "B01:%x[0,0]", "B"},
                                                  {"0 B", "4 U00:a", "5 U00:b"}, {"0", "0", "0", "0", "1", "-1"}));
  CommandResult r = RunTagger({path}, "a b\n");
  EXPECT_EQ(r.out, "a/X b/X\n");
  // Column 12 is refused because the 1 + 3 + 4 + 4 = 12 columns are numbered 0 to 11.
  EXPECT_EQ(r.err, "WARNING: 1 features of \"" + path +
                       "\" have weights past the end of the model and are ignored\n"
                       "WARNING: bigram template \"B01:%x[0,0]\" of \"" + path +
                       "\" is ignored in tagging: only \"B\" enters the transition score\n"
                       "ERROR: invalid column 12 in template \"U01:%x[0,12]\"\n"
                       "WARNING: crf model \"" + path +
                       "\" was trained on other columns (template \"U01:%x[0,12]\" reads column "
                       "12); the tagger gives each token 12 columns (the token, three flags, four "
                       "prefixes, four suffixes): train the model on the output of "
                       "\"rer_udarod-tool features\"\n");
  EXPECT_EQ(r.status, 0);
}

// The shell takes the arguments after the script as $0 and $1, so the paths need no quoting inside
// it. exec puts the tagger in place of the shell, and a pipeline returns the status of its last
// command, so both runs report the tagger's own status.
TEST(Tagger, ReadAndWriteErrorsFailTheRun) {
  const std::string model = DataPath("tiny.model");
  // A directory as standard input cannot be read; /dev/full cannot be written.
  ExpectRun(RunCommand({"/bin/sh", "-c", "exec \"$0\" \"$1\" < /", kTagger, model}), "",
            "ERROR: could not read standard input: Is a directory\n", 1, "read error");
  ExpectRun(RunCommand({"/bin/sh", "-c", "echo the | \"$0\" \"$1\" > /dev/full", kTagger, model}), "",
            "ERROR: could not write standard output: No space left on device\n", 1, "write error");
}

TEST(Tagger, AnswersEachLineBeforeTheNextArrives) {
  // A peer that writes one sentence and waits for its tags must get them without closing
  // its end of the pipe.
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // After the two dup2 calls the child closes all four original descriptors. If it kept in[1],
    // it would hold a writing end of its own standard input and never see the end of it.
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    std::string model = DataPath("tiny.model");
    execl(kTagger.c_str(), kTagger.c_str(), model.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves without running the exit handlers or flushing the
    // stdio buffers that were copied from the test process.
    _exit(127);
  }
  // The parent drops the ends that belong to the child. With out[1] still open here, a tagger that
  // died would not show as end of file, and the test would wait for the timeout.
  close(in[0]);
  close(out[1]);
  std::string answers;
  for (const char* line : {"the cat\n", "cat\n"}) {
    ASSERT_EQ(write(in[1], line, strlen(line)), static_cast<ssize_t>(strlen(line)));
    std::string answer;
    // One read may bring only part of an answer, so the pieces are joined until the newline
    // arrives. The next sentence is not written before that.
    while (answer.empty() || answer.back() != '\n') {
      pollfd p = {out[0], POLLIN, 0};
      // The wait is limited to 20 seconds, so a tagger that holds back its output fails the test
      // instead of hanging it. A closed pipe also counts as ready; read then returns 0 and the
      // check below fails.
      ASSERT_EQ(poll(&p, 1, 20000), 1) << "no answer to " << line;
      char buffer[256];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      answer.append(buffer, n);
    }
    answers += answer;
  }
  // This must come before waitpid: the tagger ends when its input ends, and without the close both
  // processes would wait for each other.
  close(in[1]);
  int status;
  waitpid(pid, &status, 0);
  close(out[0]);
  // "cat" is NN after "the" but DT on a line of its own.
  EXPECT_EQ(answers, "the/DT cat/NN\ncat/DT\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
