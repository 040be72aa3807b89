// Models by name: a catalogue's names and aliases, the folders searched in order, a file that
// shadows a name, an unknown name, and rer_udarod-tool models listing what the names load.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTagger;
using testing_support::kTool;
using testing_support::ModelText;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

// A models folder whose catalogue names the three shipped models (each here the two-tag
// model, DT and NN) and one whose file is missing, beside a folder without a catalogue.
struct Folders {
  TempDir catalogued, plain, work;
  Folders() {
    const std::string tiny = ReadFile(DataPath("tiny.model"));
    catalogued.Write("catalogue.tsv",
                     "# name\taliases\tlanguage\ttags\taccuracy\tlicense\tattribution\n"
                     "\n"
                     "en-ewt-upos\ten,en-upos\tEnglish\tUPOS\t90%\tCC0\tus\n"
                     "en-ewt-xpos\t-\tEnglish\tPTB\t80%\tCC0\tus\n"
                     "too-short\tx\tEnglish\n"
                     "missing\tgone\tNone\tnone\t0%\tnone\tnobody\n"
                     "en-brown-universal\ten-brown\tEnglish\tuniversal\t70%\tMIT\tthem\n");
    for (const char* name : {"en-ewt-upos", "en-ewt-xpos", "en-brown-universal"}) {
      catalogued.Write(std::string(name) + ".bin", tiny);
    }
    plain.Write("solo.bin", tiny);
    // A file named as a model, which tags every word X.
    work.Write("en", ModelText({"X"}, {"B"}, {"0 B"}, {"0"}));
  }
  // The command run in `work` with RER_UDAROD_MODELS set to `models`.
  std::vector<std::string> With(const std::string& models,
                                const std::vector<std::string>& command) const {
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec /usr/bin/env \"$@\"",
                                     work.Path(), "RER_UDAROD_MODELS=" + models};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }
};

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
    ExpectRun(RunCommand(f.With(c.models, c.command), "the dog\n"), c.out, c.err, c.status,
              c.name);
  }
  // info takes a name, and lists the model's tags.
  const std::string info = RunCommand(f.With(f.catalogued.Path(), {kTool, "info", "en-upos"})).out;
  EXPECT_EQ(info.substr(0, info.find("templates:")), "form: text\nlabels: 2\ntags: DT NN\n");
}

TEST(ModelNames, ModelsListsWhatEachNameLoads) {
  Folders f;
  const std::string c = f.catalogued.Path() + "/";
  // Each name from its first folder: the source tree's models are shadowed, and the entry
  // without its file is left out.
  ExpectRun(RunCommand(f.With(f.catalogued.Path(), {kTool, "models"})),
            "NAME                ALIASES     LANGUAGE  TAGS       ACCURACY  SIZE   LICENSE  FILE\n"
            "en-ewt-upos         en,en-upos  English   UPOS       90%       112 B  CC0      " +
                c + "en-ewt-upos.bin\n" +
                "en-ewt-xpos         -           English   PTB        80%       112 B  CC0      " +
                c + "en-ewt-xpos.bin\n" +
                "en-brown-universal  en-brown    English   universal  70%       112 B  MIT      " +
                c + "en-brown-universal.bin\n",
            "", 0, "models");
  ExpectRun(RunCommand(f.With(f.catalogued.Path(), {kTool, "models", "a", "b"})), "",
            "usage: rer_udarod-tool models [NAME]\n", 2, "two names");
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
    ExpectRun(RunCommand({"/usr/bin/env", "RER_UDAROD_MODELS=" + empty.Path(), kTagger, k.name},
                         "The cat sat .\n"),
              k.tags, "", 0, k.name);
  }
  const std::string listed =
      RunCommand({"/usr/bin/env", "RER_UDAROD_MODELS=" + empty.Path(), kTool, "models"}).out;
  for (const char* file : {"/models/en-ewt-upos.bin\n", "/models/en-ewt-xpos.bin\n",
                           "/models/en-brown-universal.bin\n"}) {
    EXPECT_NE(listed.find(file), std::string::npos) << file;
  }
}

}  // namespace
