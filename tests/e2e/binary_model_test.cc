// Binary models end to end: the model compiler, info, and the tagger with a compiled model,
// run as built: exact output, messages and exit status.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/model_text.h"
#include "support/expect_run.h"
#include "support/run_command.h"

namespace {

using testing_support::ExpectRun;
using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ModelText;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;

const std::string kTagger = RER_UDAROD_BIN;
const std::string kTool = RER_UDAROD_TOOL_BIN;
// Labels DT and NN, templates "U00:%x[0,0]" and "B"; 112 bytes.
const std::string kModel = DataPath("tiny.model");
const std::string kCompileUsage = "usage: rer_udarod-tool compile-model [--fill F] IN OUT\n";
const std::string kInfoUsage = "usage: rer_udarod-tool info MODEL\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(BinaryModel, CompiledModelTagsAsTheTextModel) {
  TempDir dir;
  const std::string bin = dir.path() + "/tiny.bin";
  ExpectRun(RunCommand({kTool, "compile-model", kModel, bin}),
            "wrote \"" + bin +
                "\": 2 labels, 2 templates, 2 features kept and 0 dropped (all weights 0), 6 "
                "slots, 172 bytes\n",
            "", 0, "compile");
  const std::string input = "the cat\nthe\n\ncat the the\ndog\n";
  const CommandResult text = RunCommand({kTagger, kModel}, input);
  ExpectRun(text, "the/DT cat/NN\nthe/DT\n\ncat/DT the/DT the/DT\ndog/DT\n", "", 0, "text");
  ExpectRun(RunCommand({kTagger, bin}, input), text.out, text.err, text.status, "binary");
}

TEST(BinaryModel, CompileModelArguments) {
  TempDir dir;
  const std::string out = dir.path() + "/out.bin";
  auto badFill = [&](const std::string& value) {
    return "ERROR: --fill wants a number greater than 0 and less than 1, not \"" + value +
           "\"\n" + kCompileUsage;
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"no argument", {}, "", kCompileUsage, 2},
      {"one path", {kModel}, "", kCompileUsage, 2},
      {"three paths", {kModel, out, out}, "", kCompileUsage, 2},
      {"help", {"--help"}, kCompileUsage + "Writes the binary form of the CRF++ text model IN to OUT.\n",
       "", 0},
      {"help among paths", {kModel, "-h", out}, kCompileUsage +
       "Writes the binary form of the CRF++ text model IN to OUT.\n", "", 0},
      {"--fill without its value", {kModel, out, "--fill"}, "", kCompileUsage, 2},
      {"a fill of 1", {"--fill", "1", kModel, out}, "", badFill("1"), 2},
      {"a fill of 0", {"--fill", "0", kModel, out}, "", badFill("0"), 2},
      {"a negative fill", {"--fill", "-0.5", kModel, out}, "", badFill("-0.5"), 2},
      {"a fill with more after it", {"--fill", "0.5x", kModel, out}, "", badFill("0.5x"), 2},
      {"a fill that is no number", {"--fill", "half", kModel, out}, "", badFill("half"), 2},
      {"an unknown option", {"--fast", kModel, out}, "",
       "ERROR: unknown option \"--fast\"\n" + kCompileUsage, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kTool, "compile-model"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ExpectRun(RunCommand(argv), c.out, c.err, c.status, c.name);
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
  // The fill sets the slot count; "--" ends the options.
  ExpectRun(RunCommand({kTool, "compile-model", "--fill", "0.9", "--", kModel, out}),
            "wrote \"" + out +
                "\": 2 labels, 2 templates, 2 features kept and 0 dropped (all weights 0), 3 "
                "slots, 136 bytes\n",
            "", 0, "a fill of 0.9");
}

TEST(BinaryModel, CompileModelFailures) {
  TempDir dir;
  const std::string bin = dir.path() + "/tiny.bin";
  ASSERT_EQ(RunCommand({kTool, "compile-model", kModel, bin}).status, 0);
  const std::string missing = dir.path() + "/missing.model";
  const std::string malformed = dir.Write("malformed.model", "version 100\nnoblank\n");
  const std::string nul = dir.Write("nul.model", ModelText({std::string("A\0B", 3)}, {"B"}, {"0 B"}, {"1"}));
  const std::string out = dir.path() + "/out.bin";
  const struct {
    const char* name;
    std::string in;
    std::string out;
    std::string err;
  } cases[] = {
      {"a missing model", missing, out, "ERROR: could not open crf model \"" + missing + "\"\n"},
      {"a binary model", bin, out, "ERROR: \"" + bin + "\" is already a binary model\n"},
      {"a model the text reader refuses", malformed, out,
       "ERROR: malformed line 2 in " + malformed + "\n"},
      {"a label the binary form cannot hold", nul, out,
       "ERROR: cannot compile \"" + nul +
           "\": label 1 holds a NUL byte, which a line of the binary form cannot\n"},
      {"an output folder that does not exist", kModel, dir.path() + "/no/out.bin",
       "ERROR: could not create a temporary file for \"" + dir.path() +
           "/no/out.bin\": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    ExpectRun(RunCommand({kTool, "compile-model", c.in, c.out}), "", c.err, 1, c.name);
    EXPECT_FALSE(std::filesystem::exists(c.out)) << c.name;
  }
}

TEST(BinaryModel, Info) {
  TempDir dir;
  const std::string bin = dir.path() + "/tiny.bin";
  ASSERT_EQ(RunCommand({kTool, "compile-model", kModel, bin}).status, 0);
  const std::string cut = dir.Write("cut.bin", ReadFile(bin).substr(0, 20));
  const std::string missing = dir.path() + "/missing.bin";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"a text model", {kModel},
       "form: text\nlabels: 2\ntemplates: 2\nclique: offset 1, size 2\nfeatures: 2\nweights: 6\n"
       "bytes: 112\n",
       "", 0},
      {"a binary model", {bin},
       "form: binary\nlabels: 2\ntemplates: 2\nclique: offset 1, size 2\nslots: 6\nentries: 2\n"
       "fill: 0.333\nbytes: 172\n",
       "", 0},
      {"a damaged binary model", {cut}, "",
       "ERROR: invalid binary crf model \"" + cut +
           "\": the file has 20 bytes, less than its 28-byte header\n",
       1},
      {"a missing file", {missing}, "", "ERROR: could not open crf model \"" + missing + "\"\n", 1},
      {"no argument", {}, "", kInfoUsage, 2},
      {"two models", {kModel, bin}, "", kInfoUsage, 2},
      {"an option", {"--all"}, "", kInfoUsage, 2},
      {"help", {"--help"}, kInfoUsage + "Prints what the model file MODEL holds, without tagging.\n",
       "", 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kTool, "info"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ExpectRun(RunCommand(argv), c.out, c.err, c.status, c.name);
  }
}

// A binary model that fails its load, or has no labels, is not used for tagging.
TEST(BinaryModel, TaggerRefusesUnusableBinaryModels) {
  TempDir dir;
  const std::string bin = dir.path() + "/tiny.bin";
  ASSERT_EQ(RunCommand({kTool, "compile-model", kModel, bin}).status, 0);
  const std::string bytes = ReadFile(bin);
  const std::string noLabels = dir.path() + "/nolabels.bin";
  ASSERT_EQ(RunCommand({kTool, "compile-model", dir.Write("nolabels.model", ModelText({}, {"U00:%x[0,0]"}, {}, {})),
                        noLabels})
                .status,
            0);
  const struct {
    const char* name;
    std::string path;
    std::string err;  // "%s" stands for the path
  } cases[] = {
      {"a file cut in its table", dir.Write("cut.bin", bytes.substr(0, 60)),
       "ERROR: invalid binary crf model \"%s\": the feature table (6 slots of 12 bytes from byte "
       "48) runs past the end of the file (60 bytes)\n"},
      {"repeated labels", dir.Write("repeat.bin", Replace(bytes, "DT\nNN\n", "NN\nNN\n")),
       "ERROR: invalid binary crf model \"%s\": label \"NN\" is on lines 1 and 2 of the label "
       "section\n"},
      {"no labels", noLabels, "ERROR: model \"%s\" has no labels\n"},
  };
  for (const auto& c : cases) {
    ExpectRun(RunCommand({kTagger, c.path}, "the cat\n"), "", Replace(c.err, "%s", c.path), 1,
              c.name);
  }
}

}  // namespace
