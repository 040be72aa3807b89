// Models by name: a catalogue's names and aliases, the folders searched in order, a file that
// shadows a name, an unknown name, and rer_udarod-tool models listing what the names load.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTagger;
using testing_support::kTool;
using testing_support::ModelText;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

// A models folder whose catalogue names the three shipped models (each here the two-tag
// model, DT and NN) in lines of 7, 10 and 14 fields, and one whose file is missing, beside a
// folder without a catalogue.
struct Folders {
  TempDir catalogued, plain, work;
  Folders() {
    const std::string tiny = ReadFile(DataPath("tiny.model"));
    catalogued.Write("catalogue.tsv",
                     "# name\taliases\tlanguage\ttags\taccuracy\tlicense\tattribution\n"
                     "\n"
                     "en-ewt-upos\ten,en-upos\tEnglish\tUPOS\t90%\tCC0\tus\n"
                     "en-ewt-xpos\t-\tEnglish\tPTB\t80%\tCC0\tus\tUD_English-EWT 2.16\t"
                     "Latin\t-\t81.5%\n"
                     "too-short\tx\tEnglish\n"
                     "missing\tgone\tNone\tnone\t0%\tnone\tnobody\n"
                     "en-brown-universal\ten-brown\tEnglish\tuniversal\t70%\tMIT\tthem\t"
                     "Brown corpus\tLatin\t1,045,507\t71.25%\t70.00%\t60.5%\t593,000\n");
    for (const char* name : {"en-ewt-upos", "en-ewt-xpos", "en-brown-universal"}) {
      catalogued.Write(std::string(name) + ".bin", tiny);
    }
    plain.Write("solo.bin", tiny);
    // A file named as a model, which tags every word X.
    work.Write("en", ModelText({"X"}, {"B"}, {"0 B"}, {"0"}));
  }
};

// Runs the command with RER_UDAROD_MODELS set to `models` and `folder` as the working folder
// (the command itself first, so that a test wrapper checks it), then restores both.
testing_support::CommandResult RunIn(const std::string& folder, const std::string& models,
                                     const std::vector<std::string>& argv,
                                     const std::string& input = "") {
  const std::string before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  setenv("RER_UDAROD_MODELS", models.c_str(), 1);
  testing_support::CommandResult r = RunCommand(argv, input);
  unsetenv("RER_UDAROD_MODELS");
  std::filesystem::current_path(before);
  return r;
}

TEST(ModelNames, NamesAliasesAndFilesLoadWhereAPathIsTaken) {
  Folders f;
  const std::string both = f.plain.Path() + ":" + f.catalogued.Path();
  const std::string missing = "ERROR: crf model \"nope\": No such file or directory\n"
                              "ERROR: could not open crf model \"nope\"\n";
  const struct {
    std::string name;
    std::string models;  // RER_UDAROD_MODELS
    std::vector<std::string> command;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"a name", f.catalogued.Path(), {kTagger, "en-ewt-xpos"}, "the/DT dog/NN\n", "", 0},
      {"an alias", f.catalogued.Path(), {kTagger, "en-upos"}, "the/DT dog/NN\n", "", 0},
      {"a name through tag", f.catalogued.Path(), {kTool, "tag", "en-brown"}, "the/DT dog/NN\n",
       "", 0},
      {"the second folder of several", both, {kTagger, "en-brown-universal"}, "the/DT dog/NN\n",
       "", 0},
      {"a model without a catalogue", both, {kTagger, "solo"}, "the/DT dog/NN\n", "", 0},
      {"a file shadows the name", f.catalogued.Path(), {kTagger, "en"}, "the/X dog/X\n", "", 0},
      {"a catalogued model without its file", f.catalogued.Path(), {kTagger, "gone"}, "",
       "ERROR: crf model \"gone\": No such file or directory\n"
       "ERROR: could not open crf model \"gone\"\n",
       1},
      {"an unknown name", f.catalogued.Path(), {kTagger, "nope"}, "", missing, 1},
      {"a path is never a name", f.catalogued.Path(), {kTagger, "./en-ewt-upos"}, "",
       "ERROR: crf model \"./en-ewt-upos\": No such file or directory\n"
       "ERROR: could not open crf model \"./en-ewt-upos\"\n",
       1},
      {"the source tree's models when the folders lack one", f.plain.Path(),
       {kTagger, "en-brown"}, "the/DET dog/NOUN\n", "", 0},
      {"models NAME: the file", both, {kTool, "models", "en-upos"},
       f.catalogued.Path() + "/en-ewt-upos.bin\n", "", 0},
      {"models NAME: a file that shadows it", both, {kTool, "models", "en"}, "en\n", "", 0},
      {"models NAME: unknown", both, {kTool, "models", "nope"}, "",
       "ERROR: no model named \"nope\" (rer_udarod-tool models lists those that load by "
       "name)\n",
       1},
  };
  for (const auto& c : cases) {
    ExpectRun(RunIn(f.work.Path(), c.models, c.command, "the dog\n"), c.out, c.err, c.status,
              c.name);
  }
  // info takes a name, and lists the model's tags.
  const std::string info = RunIn(f.work.Path(), f.catalogued.Path(), {kTool, "info", "en-upos"}).out;
  EXPECT_EQ(info.substr(0, info.find("templates:")), "form: text\nlabels: 2\ntags: DT NN\n");
}

// The cells of a row of the models table: its columns are at least two spaces apart, and no
// cell holds two spaces.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  for (size_t at = 0; at < row.size();) {
    const size_t gap = row.find("  ", at);
    cells.push_back(row.substr(at, gap - at));
    if (gap == std::string::npos) break;
    at = row.find_first_not_of(' ', gap);
  }
  return cells;
}

TEST(ModelNames, ModelsListsWhatEachNameLoads) {
  Folders f;
  const std::string c = f.catalogued.Path() + "/";
  // Each name from its first folder: the source tree's models are shadowed, and the entry
  // without its file is left out. The fields past the 7th never change the table. The source
  // tree's other models follow, in rows as wide as the longest cell of each column.
  const CommandResult listed = RunIn(f.work.Path(), f.catalogued.Path(), {kTool, "models"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(listed.out);
  std::vector<size_t> widths;
  for (std::string line; std::getline(lines, line);) {
    rows.push_back(Cells(line));
    widths.push_back(line.size());
  }
  const std::vector<std::vector<std::string>> expected = {
      {"NAME", "ALIASES", "LANGUAGE", "TAGS", "ACCURACY", "SIZE", "LICENSE", "FILE"},
      {"en-ewt-upos", "en,en-upos", "English", "UPOS", "90%", "112 B", "CC0",
       c + "en-ewt-upos.bin"},
      {"en-ewt-xpos", "-", "English", "PTB", "80%", "112 B", "CC0", c + "en-ewt-xpos.bin"},
      {"en-brown-universal", "en-brown", "English", "universal", "70%", "112 B", "MIT",
       c + "en-brown-universal.bin"},
  };
  ASSERT_GE(rows.size(), expected.size()) << listed.out;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << i;
  for (size_t i = expected.size(); i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size(), 8u) << listed.out;
    EXPECT_TRUE(rows[i].back().ends_with(".bin")) << rows[i].back();
    // Its FILE starts where the header's does.
    EXPECT_EQ(widths[i] - rows[i].back().size(), widths[0] - 4) << listed.out;
  }
  const std::string usage = "usage: rer_udarod-tool models [--long|NAME]\n";
  const struct {
    std::string name;
    std::vector<std::string> command;
  } refused[] = {
      {"two names", {kTool, "models", "a", "b"}},
      {"--long with a name", {kTool, "models", "--long", "en"}},
      {"a name with --long", {kTool, "models", "en", "--long"}},
      {"--long twice", {kTool, "models", "--long", "--long"}},
      {"an unknown option", {kTool, "models", "--longer"}},
  };
  for (const auto& r : refused) {
    ExpectRun(RunIn(f.work.Path(), f.catalogued.Path(), r.command), "", usage, 2, r.name);
  }
}

// Every field of each model, one block a model: the 7-field line's unknown fields, the
// 10-field line's "-" and the 14-field line's all given.
TEST(ModelNames, ModelsLongListsEveryField) {
  Folders f;
  const std::string c = f.catalogued.Path() + "/";
  const std::string blocks =
      "en-ewt-upos\n"
      "  aliases: en,en-upos\n"
      "  language: English\n"
      "  script: -\n"
      "  tag set: UPOS\n"
      "  treebank: -\n"
      "  train words: -\n"
      "  accuracy: 90%\n"
      "  dev accuracy: -\n"
      "  test accuracy: -\n"
      "  test words not in train: -\n"
      "  words per second: -\n"
      "  size: 112 B\n"
      "  license: CC0\n"
      "  attribution: us\n"
      "  file: " + c + "en-ewt-upos.bin\n"
      "\n"
      "en-ewt-xpos\n"
      "  aliases: -\n"
      "  language: English\n"
      "  script: Latin\n"
      "  tag set: PTB\n"
      "  treebank: UD_English-EWT 2.16\n"
      "  train words: -\n"
      "  accuracy: 80%\n"
      "  dev accuracy: 81.5%\n"
      "  test accuracy: -\n"
      "  test words not in train: -\n"
      "  words per second: -\n"
      "  size: 112 B\n"
      "  license: CC0\n"
      "  attribution: us\n"
      "  file: " + c + "en-ewt-xpos.bin\n"
      "\n"
      "en-brown-universal\n"
      "  aliases: en-brown\n"
      "  language: English\n"
      "  script: Latin\n"
      "  tag set: universal\n"
      "  treebank: Brown corpus\n"
      "  train words: 1,045,507\n"
      "  accuracy: 70%\n"
      "  dev accuracy: 71.25%\n"
      "  test accuracy: 70.00%\n"
      "  test words not in train: 60.5%\n"
      "  words per second: 593,000\n"
      "  size: 112 B\n"
      "  license: MIT\n"
      "  attribution: them\n"
      "  file: " + c + "en-brown-universal.bin\n";
  const testing_support::CommandResult r =
      RunIn(f.work.Path(), f.catalogued.Path(), {kTool, "models", "--long"});
  // The fixture's folder comes first; the blocks of the source tree's models not shadowed by
  // it (none while it ships these three) would follow, a blank line before each.
  EXPECT_EQ(r.out.substr(0, blocks.size()), blocks);
  EXPECT_TRUE(r.out.size() == blocks.size() || r.out[blocks.size()] == '\n') << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// tag --raw cuts as the treebanks of the model's catalogue language: a model loaded by its
// name or alias, or by a path whose stem the catalogue of its folder names, gets French's,
// Welsh's or the neutral convention unless it is English; a model in no catalogue, or an English one,
// gets the UD convention by its labels; --tokenizer overrides.
TEST(ModelNames, TheCatalogueLanguageChoosesTheTokenizer) {
  TempDir models, plain, work;
  const std::string tiny = ReadFile(DataPath("tiny.model"));
  models.Write("catalogue.tsv",
               "tr_test-upos\ttr\tTurkish\tUPOS\t90%\tCC0\tus\n"
               "fr_test-upos\t-\tFrench\tUPOS\t90%\tCC0\tus\n"
               "cy_test-upos\t-\tWelsh\tUPOS\t90%\tCC0\tus\n"
               "en_test-upos\t-\tEnglish\tUPOS\t90%\tCC0\tus\n");
  for (const char* name :
       {"tr_test-upos", "fr_test-upos", "cy_test-upos", "en_test-upos", "tr"}) {
    models.Write(std::string(name) + ".bin", tiny);
  }
  plain.Write("tr_test-upos.bin", tiny);
  const std::string text = "Ankara'ya don't l'homme i'r est-ce\n";
  // The two-tag model tags the last word NN, the others DT.
  const std::string ud = "Ankara'ya/DT do/DT n't/DT l'homme/DT i'r/DT est/DT -/DT ce/NN\n";
  const std::string neutral = "Ankara'ya/DT don't/DT l'homme/DT i'r/DT est-ce/NN\n";
  const std::string french = "Ankara'ya/DT don't/DT l'/DT homme/DT i'r/DT est/DT -ce/NN\n";
  const std::string welsh = "Ankara'ya/DT don't/DT l'homme/DT i/DT 'r/DT est-ce/NN\n";
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"a Turkish model by its name", {"tr_test-upos"}, neutral},
      {"a French model by its name", {"fr_test-upos"}, french},
      {"a Welsh model by its name", {"cy_test-upos"}, welsh},
      {"an English model by its name", {"en_test-upos"}, ud},
      {"a path whose stem the catalogue names", {models.Path() + "/tr_test-upos.bin"}, neutral},
      {"a path whose stem is only an alias", {models.Path() + "/tr.bin"}, ud},
      {"a path in a folder without a catalogue", {plain.Path() + "/tr_test-upos.bin"}, ud},
      {"--tokenizer overrides the language", {"--tokenizer", "ud", "tr_test-upos"}, ud},
      {"--tokenizer french for any model", {"--tokenizer", "french", "en_test-upos"}, french},
      {"--tokenizer welsh for any model", {"--tokenizer", "welsh", "tr_test-upos"}, welsh},
  };
  for (const auto& c : cases) {
    std::vector<std::string> command = {kTool, "tag", "--raw"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    ExpectRun(RunIn(work.Path(), models.Path(), command, text), c.out, "", 0, c.name);
  }
}

// The shipped catalogue names every shipped model, each of which loads by its name and its
// aliases from the source tree.
TEST(ModelNames, ShippedCatalogueNamesTheShippedModels) {
  TempDir empty;
  const struct {
    std::string name;
    std::string tags;
  } cases[] = {
      {"en", "The/DET cat/NOUN sat/VERB ./PUNCT\n"},
      {"en-ewt-upos", "The/DET cat/NOUN sat/VERB ./PUNCT\n"},
      {"en-xpos", "The/DT cat/NN sat/NN ./.\n"},
      {"en-brown", "The/DET cat/NOUN sat/VERB ./.\n"},
  };
  for (const auto& k : cases) {
    ExpectRun(RunIn(empty.Path(), empty.Path(), {kTagger, k.name}, "The cat sat .\n"), k.tags,
              "", 0, k.name);
  }
  const std::string listed = RunIn(empty.Path(), empty.Path(), {kTool, "models"}).out;
  for (const char* file : {"/models/en-ewt-upos.bin\n", "/models/en-ewt-xpos.bin\n",
                           "/models/en-brown-universal.bin\n"}) {
    EXPECT_NE(listed.find(file), std::string::npos) << file;
  }
}

// `cmake --install` puts the models where the installed commands find them by name, whatever
// the prefix.
TEST(ModelNames, InstalledCommandsFindTheInstalledModels) {
  TempDir prefix;
  const testing_support::CommandResult installed =
      RunCommand({CMAKE_PROGRAM, "--install", BUILD_DIR, "--prefix", prefix.Path()});
  ASSERT_EQ(installed.status, 0) << installed.err;
  const std::string models = prefix.Path() + "/bin/../share/rer_udarod/models/";
  const std::string tool = prefix.Path() + "/bin/rer_udarod-tool";
  ExpectRun(RunIn(prefix.Path(), "", {tool, "models", "en"}), models + "en-ewt-upos.bin\n", "",
            0, "the default English model");
  ExpectRun(RunIn(prefix.Path(), "", {prefix.Path() + "/bin/rer_udarod", "en-brown"},
                  "The cat sat .\n"),
            "The/DET cat/NOUN sat/VERB ./.\n", "", 0, "the installed tagger");
  // Every model of the source tree, with what says where it came from.
  std::vector<std::string> shipped = {"README.md", "catalogue.tsv", "licenses"};
  for (const std::string& name : testing_support::FolderContents(DataPath("../../models"))) {
    if (name.ends_with(".bin")) shipped.push_back(name);
  }
  std::sort(shipped.begin(), shipped.end());
  EXPECT_EQ(testing_support::FolderContents(models), shipped);
  EXPECT_EQ(testing_support::FolderContents(models + "licenses"),
            testing_support::FolderContents(DataPath("../../models/licenses")));
}

}  // namespace
