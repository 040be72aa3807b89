// The shipped models of the Universal Dependencies treebanks (scripts/build-ud-models), each
// with its lexicon where it has one, on the first 20 sentences of its treebank's test set
// (tests/data/ud-20/TREEBANK.conllu; the treebanks' licenses are in tests/data/ud-20/README.md):
// each writes the committed expectation tests/data/ud-20/NAME.conllu, with one thread and with
// many. Every catalogued model named TREEBANK-COLUMN has one, so a new model cannot go
// unchecked. The expectations change whenever a model does: tagging the sentences again, as
// tests/data/ud-20/README.md says, makes them.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::ReadFile;
using testing_support::RunTool;

const std::string kModels = DataPath("../../models/");

// The catalogue's model names of the form TREEBANK-COLUMN, TREEBANK having a '_'.
std::vector<std::string> TreebankModels() {
  std::vector<std::string> names;
  std::istringstream catalogue(ReadFile(kModels + "catalogue.tsv"));
  for (std::string line; std::getline(catalogue, line);) {
    const std::string name = line.substr(0, line.find('\t'));
    if (line.empty() || line[0] == '#' || name.find('_') == std::string::npos) continue;
    names.push_back(name);
  }
  return names;
}

TEST(UdModels, TagTwentyTestSentencesAsCommitted) {
  const std::vector<std::string> names = TreebankModels();
  EXPECT_GE(names.size(), 20u);
  for (const std::string& name : names) {
    const size_t dash = name.rfind('-');
    ASSERT_NE(dash, std::string::npos) << name;
    const std::string treebank = name.substr(0, dash);
    const std::string column = name.substr(dash + 1);
    const std::string expected = DataPath("ud-20/" + name + ".conllu");
    ASSERT_TRUE(std::filesystem::exists(expected)) << "no expectation for " << name;
    std::vector<std::string> files = {kModels + name + ".bin"};
    if (std::filesystem::exists(kModels + name + ".lex.bin")) {
      files.push_back(kModels + name + ".lex.bin");
    }
    const std::string sentences = ReadFile(DataPath("ud-20/" + treebank + ".conllu"));
    for (const char* threads : {"1", "4"}) {
      std::vector<std::string> args = {"--format", "conllu", "--column", column, "-t", threads};
      args.insert(args.end(), files.begin(), files.end());
      ExpectRun(RunTool("tag", args, sentences), ReadFile(expected), "", 0,
                name + ", -t " + threads);
    }
  }
}

}  // namespace
