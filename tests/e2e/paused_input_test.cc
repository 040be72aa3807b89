// Every command that reads standard input or writes standard output, given a non-blocking
// pipe whose writer pauses: it must read all of the input and write all of its output, exactly
// as from an ordinary pipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::kTagger;
using testing_support::kTool;
using testing_support::ModelText;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::RunWithPausingInput;
using testing_support::TempDir;

// Training reports the seconds it took; all else is exact.
std::string Masked(const std::string& err) {
  return std::regex_replace(err, std::regex("[0-9]+\\.[0-9]+ s\n"), "T s\n");
}

std::string Untagged(const std::string& tagged) {
  return std::regex_replace(tagged, std::regex("/[^ \n]*"), "");
}

struct StreamCase {
  std::string name;
  std::vector<std::string> argv;  // the program and its arguments
  std::string input;
  std::string written;  // a file the command writes, compared too; empty for none
  bool trains = false;
};

// Each case's run from the pausing pipe gives exactly what its run from an ordinary pipe gives:
// the same output, messages, status and file, and the ordinary run succeeds.
void ExpectSameAsFromAPipe(const StreamCase& c) {
  const CommandResult plain = RunCommand(c.argv, c.input);
  ASSERT_EQ(plain.status, 0) << c.name << ": " << plain.err;
  const std::string file = c.written.empty() ? "" : ReadFile(c.written);
  if (!c.written.empty()) {
    ASSERT_FALSE(file.empty()) << c.name;
  }
  const CommandResult paused = RunWithPausingInput(c.argv, c.input);
  EXPECT_EQ(paused.out, plain.out) << c.name;
  EXPECT_EQ(Masked(paused.err), Masked(plain.err)) << c.name;
  EXPECT_EQ(paused.status, 0) << c.name;
  if (!c.written.empty()) {
    EXPECT_EQ(ReadFile(c.written), file) << c.name;
  }
}

TEST(PausedInput, EveryCommandReadsAllOfIt) {
  TempDir dir;
  const std::string corpus = DataPath("brown-heldout-20.txt");
  const std::string tagged = ReadFile(corpus);
  const std::string model = DataPath("tiny.model");
  const std::string templates = DataPath("train/words.template");
  const std::string lexicon = dir.Path() + "/words.lex";
  ASSERT_EQ(RunCommand({kTool, "lexicon", corpus, lexicon}).status, 0);
  // Enough words of the tiny model's two labels to come in several bursts.
  std::string small;
  for (int i = 0; i < 60; ++i) small += "word" + std::to_string(i) + (i % 2 ? "\tDT\n" : "\tNN\n");
  const std::string trained = dir.Path() + "/trained.txt";
  const std::vector<StreamCase> cases = {
      {"lexicon", {kTool, "lexicon", "-", dir.Path() + "/out.lex"}, tagged,
       dir.Path() + "/out.lex"},
      {"features", {kTool, "features"}, Untagged(tagged), ""},
      {"features --gold", {kTool, "features", "--gold"}, tagged, ""},
      {"eval, gold from standard input", {kTool, "eval", "-", corpus}, tagged, ""},
      {"eval --known from standard input", {kTool, "eval", "--known", "-", corpus, corpus},
       ReadFile(lexicon), ""},
      {"compile-model", {kTool, "compile-model", "-", dir.Path() + "/m.bin"}, ReadFile(model),
       dir.Path() + "/m.bin"},
      {"info", {kTool, "info", "-"}, ReadFile(model), ""},
      {"compile-lexicon", {kTool, "compile-lexicon", "-", model, dir.Path() + "/l.bin"}, small,
       dir.Path() + "/l.bin"},
      {"tokenize", {kTool, "tokenize"}, Untagged(tagged), ""},
      {"tag", {kTool, "tag", model}, Untagged(tagged), ""},
      {"the tagger", {kTagger, model}, Untagged(tagged), ""},
      {"train, corpus from standard input",
       {kTool, "train", "-m", "3", "-p", "1", templates, "-", trained}, tagged, trained, true},
      {"train --dev from standard input",
       {kTool, "train", "-m", "3", "-p", "1", "--dev", "-", templates, corpus, trained}, tagged,
       trained, true},
  };
  for (const StreamCase& c : cases) {
    if (c.trains && !RER_UDAROD_HAS_TRAINER) continue;
    ExpectSameAsFromAPipe(c);
  }
}

// Outputs larger than a pipe holds, written to a non-blocking standard output: each command
// waits for room rather than fail, as an ordinary pipe would make it.
TEST(PausedInput, AllOfTheOutputGoesToANonBlockingOutput) {
  const std::string corpus = DataPath("brown-heldout-20.txt");
  std::string tagged;
  // Less than a pipe holds, so that writing it never waits for the command.
  for (int i = 0; i < 8; ++i) tagged += ReadFile(corpus);
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    std::string input;
    bool trains = false;
  };
  // A model whose load warns once for each of its 4,000 templates: more than a pipe holds
  // on standard error before the first line is read.
  TempDir dir;
  std::vector<std::string> templates(4000, "X");
  for (size_t i = 0; i < templates.size(); ++i) templates[i] += std::to_string(i);
  templates.push_back("U00:%x[0,0]");
  const std::string warns =
      dir.Write("warns.model", ModelText({"DT", "NN"}, templates, {"0 U00:the"}, {"1", "-1"}));
  const std::vector<Case> cases = {
      {"features", {kTool, "features", "--gold"}, tagged},
      {"the tagger's messages", {kTagger, warns}, Untagged(tagged)},
      {"tag", {kTool, "tag", "-v", "2", DataPath("tiny.model")}, Untagged(tagged)},
      {"train, the model to standard output",
       {kTool, "train", "-m", "2", "-p", "1", DataPath("train/words.template"), corpus, "-"},
       "",
       true},
  };
  for (const Case& c : cases) {
    if (c.trains && !RER_UDAROD_HAS_TRAINER) continue;
    const CommandResult plain = RunCommand(c.argv, c.input);
    ASSERT_EQ(plain.status, 0) << c.name << ": " << plain.err;
    ASSERT_GT(std::max(plain.out.size(), plain.err.size()), size_t{1} << 16)
        << c.name << ": more than a pipe holds";
    const CommandResult r = RunWithPausingInput(c.argv, c.input, 4096, /*nonBlockingOutput=*/true);
    EXPECT_EQ(r.out, plain.out) << c.name;
    EXPECT_EQ(Masked(r.err), Masked(plain.err)) << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

}  // namespace
