// Model files that no tagging can use, refused by every command that loads a model before
// anything is tagged or written: one line naming the file and what is wrong, status 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
using testing_support::RunTool;
using testing_support::TempDir;

// Labels DT and NN, templates "U00:%x[0,0]" and "B": "B" at 0 (0.5, 1.5, -1.0, 0.25) and
// "U00:the" at 4 (2.0, -0.5).
const std::string kModel = DataPath("tiny.model");
const std::string kInput = "the cat sat\n";

// The example's lines with `from` made `to`, once.
std::string Edited(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

std::string Compiled(const TempDir& dir, const std::string& name) {
  const std::string bin = dir.Path() + "/" + name;
  EXPECT_EQ(RunTool("compile-model", {kModel, bin}).status, 0);
  return ReadFile(bin);
}

// Every command that loads a model, on `model`: the tagger, tag with probabilities, tag to
// CoNLL-U, compile-model and info, each expected to give exactly `err` and status 1.
void ExpectRefusedEverywhere(const std::string& model, const std::string& err,
                             const std::string& name, bool binary = false) {
  const TempDir out;
  const std::string bin = out.Path() + "/out.bin";
  const struct {
    std::vector<std::string> command;
    std::vector<std::string> args;
  } runs[] = {
      {{kTagger}, {model}},
      {{kTool, "tag"}, {"-v", "1", model}},
      {{kTool, "tag"}, {"--format", "conllu", model}},
      {{kTool, "compile-model"}, {model, bin}},
      {{kTool, "info"}, {model}},
  };
  for (const auto& run : runs) {
    // A binary model is refused by the compiler as such, whatever it holds.
    if (binary && run.command.back() == "compile-model") continue;
    ExpectRun(run.command, {.name = name + ", " + run.command.back(), .args = run.args,
                            .input = kInput, .err = err, .status = 1});
  }
  EXPECT_FALSE(std::filesystem::exists(bin)) << name;
}

TEST(HostileModels, LabelsThatTaggingCannotUse) {
  TempDir dir;
  const std::string text = ReadFile(kModel);
  const std::string bin = Compiled(dir, "tiny.bin");
  const std::string blanks = ", and the tagger writes labels between blanks, tabs and line ends\n";
  const struct {
    const char* name;
    std::string file;
    bool binary;
    std::string err;  // after "ERROR: " and the model's name
  } cases[] = {
      {"a label twice", Edited(text, "DT\nNN\n", "DT\nNN\nDT\n"), false,
       ": its 3 label lines name only 2 distinct labels\n"},
      {"a tab in a label", Edited(text, "DT\nNN\n", "D\tT\nNN\n"), false,
       ": the label \"D\\x09T\" on line 6 holds a tab" + blanks},
      {"a space in a label", Edited(text, "DT\nNN\n", "DT\nN N\n"), false,
       ": the label \"N N\" on line 7 holds a space" + blanks},
      {"a carriage return in a label", Edited(text, "DT\nNN\n", "DT\nNN\r\n"), false,
       ": the label \"NN\\x0D\" on line 7 holds a carriage return" + blanks},
      {"a tab in a binary label", Edited(bin, "DT\nNN\n", "D\t\nNN\n"), true,
       ": the label \"D\\x09\" on line 1 of the label section holds a tab" + blanks},
      {"a carriage return in a binary label", Edited(bin, "DT\nNN\n", "DT\nN\r\n"), true,
       ": the label \"N\\x0D\" on line 2 of the label section holds a carriage return" + blanks},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("model", c.file);
    const std::string prefix =
        c.binary ? "ERROR: invalid binary crf model \"" : "ERROR: crf model \"";
    ExpectRefusedEverywhere(path, prefix + path + "\"" + c.err, c.name, c.binary);
  }
}

TEST(HostileModels, WeightsThatAreNotFinite) {
  TempDir dir;
  const std::string text = ReadFile(kModel);
  // The transition DT -> NN, 1.5, the second record of "B", is the only weight whose bytes
  // are 00 00 C0 3F.
  const std::string bin = Compiled(dir, "tiny.bin");
  const std::string nan = std::string("\0\0\xC0\x7F", 4);
  const std::string inf = std::string("\0\0\x80\x7F", 4);
  auto notFinite = [](const std::string& weight, int index, int line) {
    return "\": weight " + std::to_string(index) + " (line " + std::to_string(line) + ") is \"" +
           weight + "\", which is not a finite single-precision number\n";
  };
  const struct {
    const char* name;
    std::string file;
    bool binary;
    std::string err;  // after "ERROR: ... \"PATH"
  } cases[] = {
      {"a transition of nan", Edited(text, "\n1.5\n", "\nnan\n"), false, notFinite("nan", 1, 16)},
      {"an emission of -inf", Edited(text, "\n-0.5\n", "\n-inf\n"), false,
       notFinite("-inf", 5, 20)},
      {"a weight past a float", Edited(text, "\n2.0\n", "\n1e39\n"), false,
       notFinite("1e39", 4, 19)},
      {"a binary transition of nan", Edited(bin, std::string("\0\0\xC0\x3F", 4), nan), true,
       "\": the transition from \"DT\" to \"NN\" (record 2 of the entry \"B\") weighs nan: weights "
       "must be finite\n"},
      {"a binary transition of inf", Edited(bin, std::string("\0\0\xC0\x3F", 4), inf), true,
       "\": the transition from \"DT\" to \"NN\" (record 2 of the entry \"B\") weighs inf: weights "
       "must be finite\n"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write("model", c.file);
    const std::string prefix =
        c.binary ? "ERROR: invalid binary crf model \"" : "ERROR: crf model \"";
    ExpectRefusedEverywhere(path, prefix + path + c.err, c.name, c.binary);
  }
}

// The binary form counts an entry's records in 16 bits: a full transition matrix of more
// than 255 labels does not fit, while the text form takes up to 4096 labels.
TEST(HostileModels, TheBinaryFormsLabelLimit) {
  TempDir dir;
  auto model = [&](int labels, const std::string& name) {
    std::vector<std::string> names;
    for (int i = 0; i < labels; ++i) names.push_back(std::string("L").append(std::to_string(i)));
    std::vector<std::string> weights(static_cast<size_t>(labels) * labels, "0.5");
    weights[1] = "1";  // L0 -> L1, so that "a a" is tagged "L0 L1"
    return dir.Write(name, ModelText(names, {"U00:%x[0,0]", "B"}, {"0 B"}, weights));
  };
  const std::string most = model(255, "255.model");
  const std::string over = model(256, "256.model");
  const std::string out = dir.Path() + "/out.bin";
  ExpectRun(RunTool("compile-model", {over, out}), "",
            "ERROR: cannot compile \"" + over +
                "\": the feature \"B\" has 65536 non-zero weights, more than the 65535 records of "
                "an entry (its count is 16 bits): the binary form holds a full transition matrix "
                "of at most 255 labels, and of more only when enough transitions weigh 0; tag "
                "with the text model, which takes up to 4096 labels\n",
            1, "256 labels");
  EXPECT_FALSE(std::filesystem::exists(out));
  ExpectRun(testing_support::RunTagger({over}, "a a\n"), "a/L0 a/L1\n", "", 0, "256 labels, text");
  ASSERT_EQ(RunTool("compile-model", {most, out}).status, 0);
  ExpectRun(testing_support::RunTagger({out}, "a a\n"), "a/L0 a/L1\n", "", 0, "255 labels, binary");
}

// A binary model whose template lines are not all templates is invalid, in one line however
// many lines its template count takes in; a text model's are reported once each, and it is
// used.
TEST(HostileModels, TemplateLinesOfUnexpectedType) {
  TempDir dir;
  const std::string bin = Compiled(dir, "tiny.bin");
  auto withTemplateCount = [&](uint32_t count) {
    std::string bytes = bin;
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(count >> (8 * i) & 0xFF);
    return bytes;
  };
  // The rest of the file after the templates, its binary bytes among them, read as templates.
  const size_t feeds = static_cast<size_t>(std::count(bin.begin() + 28, bin.end(), '\n'));
  ASSERT_GE(feeds, 4u);
  const std::string three = dir.Write("three.bin", withTemplateCount(3));
  const std::string all = dir.Write("all.bin", withTemplateCount(static_cast<uint32_t>(feeds)));
  const std::string invalid = "\", begins with neither \"U\" nor \"B\"\n";
  ExpectRefusedEverywhere(three,
                          "ERROR: invalid binary crf model \"" + three +
                              "\": template line 3 of 3, \"DT" + invalid,
                          "template count 3", true);
  ExpectRefusedEverywhere(all,
                          "ERROR: invalid binary crf model \"" + all + "\": template line 3 of " +
                              std::to_string(feeds) + ", \"DT" + invalid,
                          "template count of every line", true);

  const std::string text =
      dir.Write("odd.model", Edited(ReadFile(kModel), "\nB\n", "\nB\nX\x01\x1B[1m\n#\n"));
  const std::string messages = "ERROR: unexpected template type \"X\\x01\\x1B[1m\" in \"" + text +
                               "\"\nERROR: unexpected template type \"#\" in \"" + text + "\"\n";
  ExpectRun({kTagger}, {.name = "text", .args = {text}, .input = "the cat\n",
                        .out = "the/DT cat/NN\n", .err = messages});
  const std::string out = dir.Path() + "/odd.bin";
  ExpectRun({kTool, "compile-model"},
            {.name = "compiling", .args = {text, out}, .input = "",
             .err = messages + "ERROR: cannot compile \"" + text +
                    "\": template 3, \"X\\x01\\x1B[1m\", begins with neither \"U\" nor \"B\", "
                    "which the binary form's reader refuses\n",
             .status = 1});
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(HostileModels, FilesThatAreNoModels) {
  TempDir dir;
  const std::string conllu = dir.Write(
      "x.conllu",
      "# sent_id = 1\n# text = The cat\n1\tThe\tthe\tDET\tDT\t_\t2\tdet\t_\t_\n"
      "2\tcat\tcat\tNOUN\tNN\t_\t0\troot\t_\t_\n\n");
  const std::string bare = dir.Write(
      "bare.conllu",
      "1\tThe\tthe\tDET\tDT\t_\t2\tdet\t_\t_\n2\tcat\tcat\tNOUN\tNN\t_\t0\troot\t_\t_\n");
  for (const std::string& path : {conllu, bare}) {
    ExpectRefusedEverywhere(path, "ERROR: \"" + path + "\" is CoNLL-U, not a model\n", path);
  }
}

// CRF++'s crf_test takes the model as -m, crf_learn the template first: a template given for
// the model is said to be one, rather than refused at its first line.
TEST(HostileModels, TemplatesGivenForTheModel) {
  TempDir dir;
  const std::string paths[] = {
      DataPath("train/words.template"),
      dir.Write("crlf.template", "# words\r\nU00:%x[0,0]\r\nU01:%x[-1,0]/%x[0,0]\r\n\r\nB\r\n"),
      dir.Write("bare.template", "U\nB"),
  };
  for (const std::string& path : paths) {
    ExpectRefusedEverywhere(
        path, "ERROR: \"" + path + "\" is a CRF++ feature template, not a model\n", path);
  }
}

}  // namespace
