// The shipped English Web Treebank models, with the lexicon of those that have one, run as
// built on the first 20 sentences of the treebank's test set (tests/data/ewt-test-20.conllu,
// CC BY-SA 4.0, see models/README.md): each writes the committed expectation, with one thread
// and with many, and eval scores it against the gold column. The expectations change whenever
// a model does: scripts/build-ewt-models makes the models, and tagging the sentences again the
// expectations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::ReadFile;
using testing_support::RunTool;
using testing_support::TempDir;

const std::string kModels = DataPath("../../models/");

TEST(EwtModels, TagTwentyTestSentencesAsCommitted) {
  const std::string sentences = ReadFile(DataPath("ewt-test-20.conllu"));
  const struct {
    std::string column;
    std::vector<std::string> files;  // after the model's
    std::string accuracy;            // eval's first line against the gold column
  } cases[] = {
      {"upos", {kModels + "en-ewt-upos.lex.bin"}, "tokens: 310, correct: 293, accuracy: 94.516%"},
      {"xpos", {}, "tokens: 310, correct: 289, accuracy: 93.226%"},
  };
  for (const auto& c : cases) {
    const std::string model = kModels + "en-ewt-" + c.column;
    const std::string expected = ReadFile(DataPath("ewt-test-20." + c.column + ".conllu"));
    for (const char* threads : {"1", "4"}) {
      std::vector<std::string> args = {"--format", "conllu", "--column", c.column, "-t", threads,
                                       model + ".bin"};
      args.insert(args.end(), c.files.begin(), c.files.end());
      ExpectRun(RunTool("tag", args, sentences),
                expected, "", 0, c.column + ", -t " + threads);
    }
    TempDir dir;
    const std::string tagged = dir.Write("tagged.conllu", expected);
    const CommandResult r =
        RunTool("eval", {"--column", c.column, DataPath("ewt-test-20.conllu"), tagged});
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.accuracy) << c.column;
    EXPECT_EQ(r.status, 0) << c.column;
  }
}

}  // namespace
