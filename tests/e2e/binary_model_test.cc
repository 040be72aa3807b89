// Binary models end to end: the model compiler, info, and the tagger with a compiled model,
// run as built: exact output, messages and exit status.

#include <gtest/gtest.h>

#include <filesystem>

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
using testing_support::RunCase;
using testing_support::RunTagger;
using testing_support::RunTool;
using testing_support::TempDir;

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
  ExpectRun(RunTool("compile-model", {kModel, bin}),
            "wrote \"" + bin +
                "\": 2 labels, 2 templates, 2 features kept and 0 dropped (all weights 0), 6 "
                "slots, 172 bytes\n",
            "", 0, "compile");
  const std::string input = "the cat\nthe\n\ncat the the\ndog\n";
  const CommandResult text = RunTagger({kModel}, input);
  ExpectRun(text, "the/DT cat/NN\nthe/DT\n\ncat/DT the/DT the/DT\ndog/DT\n", "", 0, "text");
  ExpectRun(RunTagger({bin}, input), text.out, text.err, text.status, "binary");
}

TEST(BinaryModel, CompileModelArguments) {
  TempDir dir;
  const std::string out = dir.path() + "/out.bin";
  auto badFill = [&](const std::string& value) {
    return "ERROR: --fill wants a number greater than 0 and less than 1, not \"" + value +
           "\"\n" + kCompileUsage;
  };
  const std::string help =
      kCompileUsage + "Writes the binary form of the CRF++ text model IN to OUT.\n";
  const RunCase cases[] = {
      {.name = "no argument", .err = kCompileUsage, .status = 2},
      {.name = "one path", .args = {kModel}, .err = kCompileUsage, .status = 2},
      {.name = "three paths", .args = {kModel, out, out}, .err = kCompileUsage, .status = 2},
      {.name = "help", .args = {"--help"}, .out = help},
      {.name = "help among paths", .args = {kModel, "-h", out}, .out = help},
      {.name = "--fill without its value", .args = {kModel, out, "--fill"}, .err = kCompileUsage,
       .status = 2},
      {.name = "a fill of 1", .args = {"--fill", "1", kModel, out}, .err = badFill("1"),
       .status = 2},
      {.name = "a fill of 0", .args = {"--fill", "0", kModel, out}, .err = badFill("0"),
       .status = 2},
      {.name = "a negative fill", .args = {"--fill", "-0.5", kModel, out}, .err = badFill("-0.5"),
       .status = 2},
      {.name = "a fill with more after it", .args = {"--fill", "0.5x", kModel, out},
       .err = badFill("0.5x"), .status = 2},
      {.name = "a fill that is no number", .args = {"--fill", "half", kModel, out},
       .err = badFill("half"), .status = 2},
      {.name = "an unknown option", .args = {"--fast", kModel, out},
       .err = "ERROR: unknown option \"--fast\"\n" + kCompileUsage, .status = 2},
  };
  for (const RunCase& c : cases) {
    ExpectRun({kTool, "compile-model"}, c);
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
  // The fill sets the slot count; "--" ends the options.
  ExpectRun(RunTool("compile-model", {"--fill", "0.9", "--", kModel, out}),
            "wrote \"" + out +
                "\": 2 labels, 2 templates, 2 features kept and 0 dropped (all weights 0), 3 "
                "slots, 136 bytes\n",
            "", 0, "a fill of 0.9");
}

TEST(BinaryModel, CompileModelFailures) {
  TempDir dir;
  const std::string bin = dir.path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, bin}).status, 0);
  const std::string missing = dir.path() + "/missing.model";
  const std::string malformed = dir.Write("malformed.model", "version 100\nnoblank\n");
  const std::string nul = dir.Write("nul.model", ModelText({std::string("A\0B", 3)}, {"B"}, {"0 B"}, {"1"}));
  const std::string out = dir.path() + "/out.bin";
  // Each with the arguments IN OUT.
  const RunCase cases[] = {
      {.name = "a missing model", .args = {missing, out},
       .err = "ERROR: could not open crf model \"" + missing + "\"\n", .status = 1},
      {.name = "a binary model", .args = {bin, out},
       .err = "ERROR: \"" + bin + "\" is already a binary model\n", .status = 1},
      {.name = "a model the text reader refuses", .args = {malformed, out},
       .err = "ERROR: malformed line 2 in " + malformed + "\n", .status = 1},
      {.name = "a label the binary form cannot hold", .args = {nul, out},
       .err = "ERROR: cannot compile \"" + nul +
              "\": label 1 holds a NUL byte, which a line of the binary form cannot\n",
       .status = 1},
      {.name = "an output folder that does not exist", .args = {kModel, dir.path() + "/no/out.bin"},
       .err = "ERROR: could not create a temporary file for \"" + dir.path() +
              "/no/out.bin\": No such file or directory\n",
       .status = 1},
  };
  for (const RunCase& c : cases) {
    ExpectRun({kTool, "compile-model"}, c);
    EXPECT_FALSE(std::filesystem::exists(c.args[1])) << c.name;
  }
}

TEST(BinaryModel, Info) {
  TempDir dir;
  const std::string bin = dir.path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, bin}).status, 0);
  const std::string cut = dir.Write("cut.bin", ReadFile(bin).substr(0, 20));
  const std::string missing = dir.path() + "/missing.bin";
  const RunCase cases[] = {
      {.name = "a text model", .args = {kModel},
       .out = "form: text\nlabels: 2\ntemplates: 2\nclique: offset 1, size 2\nfeatures: 2\n"
              "weights: 6\nbytes: 112\n"},
      {.name = "a binary model", .args = {bin},
       .out = "form: binary\nlabels: 2\ntemplates: 2\nclique: offset 1, size 2\nslots: 6\n"
              "entries: 2\nfill: 0.333\nbytes: 172\n"},
      {.name = "a damaged binary model", .args = {cut},
       .err = "ERROR: invalid binary crf model \"" + cut +
              "\": the file has 20 bytes, less than its 28-byte header\n",
       .status = 1},
      {.name = "a missing file", .args = {missing},
       .err = "ERROR: could not open crf model \"" + missing + "\"\n", .status = 1},
      {.name = "no argument", .err = kInfoUsage, .status = 2},
      {.name = "two models", .args = {kModel, bin}, .err = kInfoUsage, .status = 2},
      {.name = "an option", .args = {"--all"}, .err = kInfoUsage, .status = 2},
      {.name = "help", .args = {"--help"},
       .out = kInfoUsage + "Prints what the model file MODEL holds, without tagging.\n"},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "info"}, c);
}

// A binary model that fails its load, or has no labels, is not used for tagging.
TEST(BinaryModel, TaggerRefusesUnusableBinaryModels) {
  TempDir dir;
  const std::string bin = dir.path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, bin}).status, 0);
  const std::string bytes = ReadFile(bin);
  const std::string noLabels = dir.path() + "/nolabels.bin";
  const std::string noLabelsText =
      dir.Write("nolabels.model", ModelText({}, {"U00:%x[0,0]"}, {}, {}));
  ASSERT_EQ(RunTool("compile-model", {noLabelsText, noLabels}).status, 0);
  const std::string cut = dir.Write("cut.bin", bytes.substr(0, 60));
  const std::string repeat = dir.Write("repeat.bin", Replace(bytes, "DT\nNN\n", "NN\nNN\n"));
  const RunCase cases[] = {
      {.name = "a file cut in its table", .args = {cut}, .input = "the cat\n",
       .err = "ERROR: invalid binary crf model \"" + cut +
              "\": the feature table (6 slots of 12 bytes from byte 48) runs past the end of the "
              "file (60 bytes)\n",
       .status = 1},
      {.name = "repeated labels", .args = {repeat}, .input = "the cat\n",
       .err = "ERROR: invalid binary crf model \"" + repeat +
              "\": label \"NN\" is on lines 1 and 2 of the label section\n",
       .status = 1},
      {.name = "no labels", .args = {noLabels}, .input = "the cat\n",
       .err = "ERROR: model \"" + noLabels + "\" has no labels\n", .status = 1},
  };
  for (const RunCase& c : cases) ExpectRun({kTagger}, c);
}

}  // namespace
