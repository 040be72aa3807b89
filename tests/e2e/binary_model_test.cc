// Binary models end to end: the model compiler, info, and the tagger with a compiled model,
// run as built: exact output, messages and exit status.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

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
const std::string kCompileUsage = "usage: rer_udarod-tool compile-model [--fill F] [--prune W] IN OUT\n";
const std::string kInfoUsage = "usage: rer_udarod-tool info FILE\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(BinaryModel, CompiledModelTagsAsTheTextModel) {
  TempDir dir;
  const std::string bin = dir.Path() + "/tiny.bin";
  ExpectRun(RunTool("compile-model", {kModel, bin}),
            "wrote \"" + bin +
                "\": 2 labels, 2 templates, 2 features kept and 0 dropped (all weights 0), 6 "
                "slots, 200 bytes\n",
            "", 0, "compile");
  const std::string input = "the cat\nthe\n\ncat the the\ndog\n";
  const CommandResult text = RunTagger({kModel}, input);
  ExpectRun(text, "the/DT cat/NN\nthe/DT\n\ncat/DT the/DT the/DT\ndog/DT\n", "", 0, "text");
  ExpectRun(RunTagger({bin}, input), text.out, text.err, text.status, "binary");
}

TEST(BinaryModel, CompileModelArguments) {
  TempDir dir;
  const std::string out = dir.Path() + "/out.bin";
  auto badFill = [&](const std::string& value) {
    return "ERROR: --fill wants a number greater than 0 and at most 0.9 (lookups of absent "
           "strings walk to an empty slot), not \"" + value + "\"\n" + kCompileUsage;
  };
  const std::string help =
      kCompileUsage + "Writes the binary form of the CRF++ text model IN to OUT.\n" +
      "\noptions:\n"
      "  --fill F         the share of the feature table's slots that entries take, above 0 and\n"
      "                   at most 0.9 (default: 0.35)\n"
      "  --prune W        leaves out the feature weights smaller than W in magnitude, as\n"
      "                   train --prune sets them to 0 (the transitions stay) (default: 0,\n"
      "                   none)\n";
  const std::string badPrune = "ERROR: --prune wants a number of at least 0, not \"";
  const RunCase cases[] = {
      {.name = "no argument", .err = kCompileUsage, .status = 2},
      {.name = "one path", .args = {kModel}, .err = kCompileUsage, .status = 2},
      {.name = "three paths", .args = {kModel, out, out}, .err = kCompileUsage, .status = 2},
      {.name = "help", .args = {"--help"}, .out = help},
      {.name = "help among paths", .args = {kModel, "-h", out}, .out = help},
      {.name = "--fill without its value", .args = {kModel, out, "--fill"},
       .err = "ERROR: --fill wants a value\n" + kCompileUsage, .status = 2},
      {.name = "a fill of 1", .args = {"--fill", "1", kModel, out}, .err = badFill("1"),
       .status = 2},
      {.name = "a fill of 0.9999999", .args = {"--fill", "0.9999999", kModel, out},
       .err = badFill("0.9999999"), .status = 2},
      {.name = "a fill just past 0.9", .args = {"--fill", "0.90001", kModel, out},
       .err = badFill("0.90001"), .status = 2},
      {.name = "a fill of 0", .args = {"--fill", "0", kModel, out}, .err = badFill("0"),
       .status = 2},
      {.name = "a negative fill", .args = {"--fill", "-0.5", kModel, out}, .err = badFill("-0.5"),
       .status = 2},
      {.name = "a fill with more after it", .args = {"--fill", "0.5x", kModel, out},
       .err = badFill("0.5x"), .status = 2},
      {.name = "a fill that is no number", .args = {"--fill", "half", kModel, out},
       .err = badFill("half"), .status = 2},
      {.name = "a negative prune", .args = {"--prune", "-0.1", kModel, out},
       .err = badPrune + "-0.1\"\n" + kCompileUsage, .status = 2},
      {.name = "a prune that is no number", .args = {"--prune", "nan", kModel, out},
       .err = badPrune + "nan\"\n" + kCompileUsage, .status = 2},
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
                "slots, 164 bytes\n",
            "", 0, "a fill of 0.9");
}

// --prune leaves out the small label weights, never a transition, and the binary model tags
// as the text model with those weights set to 0 does.
TEST(BinaryModel, CompileModelPrunes) {
  TempDir dir;
  // One model with the weights of its features "x" and "y" (the first four are "B"'s).
  auto model = [&](const std::string& name, const std::vector<std::string>& xy) {
    std::vector<std::string> weights = {"0.01", "-0.03", "0.02", "0"};
    weights.insert(weights.end(), xy.begin(), xy.end());
    return dir.Write(name, ModelText({"A", "B"}, {"U00:%x[0,0]", "B"},
                                     {"0 B", "4 U00:x", "6 U00:y"}, weights));
  };
  const std::string full = model("full.model", {"0.5", "-0.01", "0.04", "-0.049"});
  const std::string zeroed = model("zeroed.model", {"0.5", "0", "0", "0"});
  const std::string bin = dir.Path() + "/pruned.bin";
  ExpectRun(RunTool("compile-model", {"--prune", "0.05", full, bin}),
            "wrote \"" + bin +
                "\": 2 labels, 2 templates, 2 features kept and 1 dropped (all weights 0), 3 weights "
                "pruned, 6 slots, 182 bytes\n",
            "", 0, "pruned");
  const std::string input = "x y\ny x y\nx\n";
  const CommandResult expected = RunTagger({zeroed}, input);
  ExpectRun(RunTagger({bin}, input), expected.out, expected.err, expected.status, "pruned tags");
}

TEST(BinaryModel, CompileModelFailures) {
  TempDir dir;
  const std::string bin = dir.Path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, bin}).status, 0);
  const std::string missing = dir.Path() + "/missing.model";
  const std::string malformed = dir.Write("malformed.model", "version 100\nnoblank\n");
  const std::string nul = dir.Write("nul.model", ModelText({std::string("A\0B", 3)}, {"B"}, {"0 B"}, {"1"}));
  const std::string out = dir.Path() + "/out.bin";
  // Each with the arguments IN OUT.
  const RunCase cases[] = {
      {.name = "a missing model", .args = {missing, out},
       .err = "ERROR: crf model \"" + missing + "\": No such file or directory\nERROR: could not "
              "open crf model \"" + missing + "\"\n",
       .status = 1},
      {.name = "a binary model", .args = {bin, out},
       .err = "ERROR: \"" + bin + "\" is already a binary model\n", .status = 1},
      {.name = "a model the text reader refuses", .args = {malformed, out},
       .err = "ERROR: malformed line 2 in " + malformed + "\n", .status = 1},
      {.name = "a label the binary form cannot hold", .args = {nul, out},
       .err = "ERROR: cannot compile \"" + nul +
              "\": label 1 holds a NUL byte, which a line of the binary form cannot\n",
       .status = 1},
      {.name = "an output folder that does not exist", .args = {kModel, dir.Path() + "/no/out.bin"},
       .err = "ERROR: could not create a temporary file for \"" + dir.Path() +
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
  const std::string bin = dir.Path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, bin}).status, 0);
  const std::string cut = dir.Write("cut.bin", ReadFile(bin).substr(0, 20));
  const std::string missing = dir.Path() + "/missing.bin";
  const std::string lexicon = dir.Path() + "/lexicon.bin";
  ASSERT_EQ(RunTool("compile-lexicon", {dir.Write("lexicon.txt", "the\tDT\n"), kModel, lexicon})
                .status,
            0);
  const std::string bytes = ReadFile(bin);
  // The trailer's last 28 bytes: the cost-factor and the footer, the CRC-32 last.
  const std::string old = dir.Write("old.bin", bytes.substr(0, bytes.size() - 28));
  const std::string damaged =
      dir.Write("damaged.bin", bytes.substr(0, bytes.size() - 1) + static_cast<char>(bytes.back() ^ 1));
  std::string text = ReadFile(kModel);
  text.replace(text.find("cost-factor: 1"), 14, "cost-factor: 2.5");
  const std::string costly = dir.Path() + "/costly.bin";
  ASSERT_EQ(RunTool("compile-model", {dir.Write("costly.txt", text), costly}).status, 0);
  const std::string lexiconBytes = ReadFile(lexicon);
  const std::string oldLexicon =
      dir.Write("old.lex.bin", lexiconBytes.substr(0, lexiconBytes.size() - 24));
  char check[9];
  std::snprintf(check, sizeof check, "%02x%02x%02x%02x",
                static_cast<unsigned char>(lexiconBytes[53]),
                static_cast<unsigned char>(lexiconBytes[52]),
                static_cast<unsigned char>(lexiconBytes[51]),
                static_cast<unsigned char>(lexiconBytes[50]));
  auto binaryLines = [&](const std::string& trailer, const std::string& factor, int size) {
    return "form: binary\nlabels: 2\ntags: DT NN\ntemplates: 2\nclique: offset 1, size 2\nslots: 6\n"
           "entries: 2\nfill: 0.333\nlongest run: 2\ntrailer: " + trailer + "\ncost-factor: " + factor +
           "\nmemory: transition matrix 32 bytes\nbytes: " + std::to_string(size) + "\n";
  };
  const RunCase cases[] = {
      {.name = "a text model", .args = {kModel},
       .out = "form: text\nlabels: 2\ntags: DT NN\ntemplates: 2\nclique: offset 1, size 2\nfeatures: 2\n"
              "weights: 6\ncost-factor: 1\nmemory: transition matrix 32 bytes, weights 24 bytes\n"
              "bytes: 112\n"},
      {.name = "a binary model", .args = {bin},
       .out = "form: binary\nlabels: 2\ntags: DT NN\ntemplates: 2\nclique: offset 1, size 2\nslots: 6\n"
              "entries: 2\nfill: 0.333\nlongest run: 2\ntrailer: version 1\ncost-factor: 1\n"
              "memory: transition matrix 32 bytes\nbytes: 200\n"},
      {.name = "a damaged binary model", .args = {cut},
       .err = "ERROR: invalid binary crf model \"" + cut +
              "\": the file has 20 bytes, less than its 28-byte header\n",
       .status = 1},
      {.name = "a missing file", .args = {missing},
       .err = "ERROR: crf model \"" + missing + "\": No such file or directory\nERROR: could not "
              "open crf model \"" + missing + "\"\n",
       .status = 1},
      {.name = "a binary lexicon", .args = {lexicon},
       .out = "form: binary lexicon\ntags: 2\nslots: 3\nentries: 1\nfill: 0.333\nlongest run: 1\n"
              "trailer: version 1\nlabel check: " + std::string(check) + "\nbytes: 74\n"},
      {.name = "a binary lexicon without its trailer", .args = {oldLexicon},
       .out = "form: binary lexicon\ntags: 2\nslots: 3\nentries: 1\nfill: 0.333\nlongest run: 1\n"
              "trailer: none\nlabel check: none: a model of as many tags or more is not told "
              "apart\nbytes: 50\n"},
      {.name = "a binary model without its trailer", .args = {old},
       .out = binaryLines("none", "1", 172)},
      {.name = "a damaged trailer", .args = {damaged},
       .out = binaryLines("damaged, ignored", "1", 200)},
      {.name = "cost-factor 2.5", .args = {costly},
       .out = binaryLines("version 1", "2.5", 200)},
      {.name = "no argument", .err = kInfoUsage, .status = 2},
      {.name = "two models", .args = {kModel, bin}, .err = kInfoUsage, .status = 2},
      {.name = "an option", .args = {"--all"}, .err = kInfoUsage, .status = 2},
      {.name = "help", .args = {"--help"},
       .out = kInfoUsage +
              "Prints what the model file or binary lexicon FILE holds, without tagging: a model's "
              "tags, and for a binary file its table's longest run of full slots and its "
              "trailer.\n"},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "info"}, c);
}

// A binary model that fails its load, or has no labels, is not used for tagging.
TEST(BinaryModel, TaggerRefusesUnusableBinaryModels) {
  TempDir dir;
  const std::string bin = dir.Path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, bin}).status, 0);
  const std::string bytes = ReadFile(bin);
  const std::string noLabels = dir.Path() + "/nolabels.bin";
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

uint32_t ReadLE32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Files the loaders refuse before tagging anything, with the message that names what is
// wrong; and the largest binary file that loads.
TEST(BinaryModel, LoadsRefusedBeforeTagging) {
  TempDir dir;
  const std::string bin = dir.Path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {"--fill", "0.9", kModel, bin}).status, 0);
  const std::string bytes = ReadFile(bin);
  // Sparse files of the binary model's bytes and zeros after them, to 2^32 - 1 and 2^32 bytes.
  auto sparse = [&](const std::string& name, off_t size) {
    const std::string path = dir.Write(name, bytes);
    EXPECT_EQ(truncate(path.c_str(), size), 0) << name;
    return path;
  };
  const std::string largest = sparse("largest.bin", off_t{0xFFFFFFFF});
  const std::string over = sparse("over.bin", off_t{0x100000000});
  // The table's one empty slot given the bytes of a full one.
  std::string full = bytes;
  const uint32_t table = ReadLE32(bytes, 20);
  const uint32_t slots = ReadLE32(bytes, 24);
  ASSERT_EQ(slots, 3u);
  size_t filled = 0;
  for (uint32_t i = 0; i < slots; ++i) {
    if (ReadLE32(bytes, table + 12 * i + 8) != 0) filled = table + 12 * i;
  }
  for (uint32_t i = 0; i < slots; ++i) {
    if (ReadLE32(bytes, table + 12 * i + 8) == 0) {
      full.replace(table + 12 * i, 12, bytes.substr(filled, 12));
    }
  }
  const std::string fullPath = dir.Write("full.bin", full);
  auto labels = [](int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(std::string("L").append(std::to_string(i)));
    return names;
  };
  const std::string most =
      dir.Write("4096.model", ModelText(labels(4096), {"U00:%x[0,0]", "B"}, {}, {}));
  const std::string tooMany =
      dir.Write("4097.model", ModelText(labels(4097), {"U00:%x[0,0]", "B"}, {}, {}));
  // As crf_learn writes it without -t: a 32-bit version first.
  const std::string crfpp = dir.Write("model", std::string("\x64\0\0\0\0\0\0\0\x0c\0\0\0", 12) +
                                                   "\x01\0\0\0\0\0\0\0\x00\x00\xf0\x3f");
  const RunCase cases[] = {
      {.name = "a binary model of 2^32 - 1 bytes", .args = {largest}, .input = "the cat\n",
       .out = "the/DT cat/NN\n"},
      {.name = "a binary model of 2^32 bytes", .args = {over}, .input = "the cat\n",
       .err = "ERROR: invalid binary crf model \"" + over +
              "\": the file has 4294967296 bytes, more than the 4294967295 that its 32-bit offsets "
              "reach\n",
       .status = 1},
      // Valid, if slow: it tags after one warning.
      {.name = "a table without an empty slot", .args = {fullPath}, .input = "the cat\n",
       .out = "the/DT cat/NN\n",
       .err = "WARNING: binary crf model \"" + fullPath +
              "\": its feature table of 3 slots has no empty slot, so each lookup of a string it "
              "does not hold reads all 3 slots: compile the model again\n"},
      {.name = "4096 labels", .args = {most}, .input = "a\n", .out = "a/L0\n"},
      {.name = "4097 labels", .args = {tooMany}, .input = "a\n",
       .err = "ERROR: crf model \"" + tooMany +
              "\" has 4097 labels: its transition matrix would take 134283272 bytes, and the "
              "tagger takes at most 4096 labels (134217728 bytes), as each token's search costs "
              "labels squared\n",
       .status = 1},
      {.name = "CRF++'s binary model", .args = {crfpp}, .input = "a\n",
       .err = "ERROR: \"" + crfpp +
              "\" is CRF++'s binary model; give the text model (crf_learn -t writes model.txt)\n",
       .status = 1},
  };
  for (const RunCase& c : cases) ExpectRun({kTagger}, c);
  // The compiler and info load as the tagger does.
  ExpectRun(RunTool("compile-model", {tooMany, dir.Path() + "/out.bin"}), "", cases[4].err, 1,
            "compiling 4097 labels");
  ExpectRun(RunTool("info", {crfpp}), "", cases[5].err, 1, "info of CRF++'s binary model");
  std::string tags = "tags:";
  for (int label = 0; label < 4096; ++label) tags += " L" + std::to_string(label);
  EXPECT_EQ(RunTool("info", {most}).out,
            "form: text\nlabels: 4096\n" + tags +
                "\ntemplates: 2\nclique: offset 1, size 2\nfeatures: 0\n"
                "weights: 0\ncost-factor: 1\nmemory: transition matrix 134217728 bytes, weights 0 bytes\n"
            "bytes: " +
                std::to_string(std::filesystem::file_size(most)) + "\n");
}

// A model over other columns than the tagger's 12 is tagged with, after one warning at load
// and, for each template that reads a column past them, one message; none per token.
TEST(BinaryModel, ModelsOverOtherColumnsAreReportedOnceAtLoad) {
  TempDir dir;
  std::string twoColumns = ModelText({"DT", "NN"}, {"U00:%x[0,0]", "U01:%x[0,1]", "B"},
                                     {"0 B", "4 U00:the"}, {"0", "1", "0", "0", "1", "0"});
  twoColumns.replace(twoColumns.find("xsize: 12"), 9, "xsize: 2");
  const std::string xsize = dir.Write("xsize.model", twoColumns);
  const std::string columns = dir.Write(
      "columns.model",
      ModelText({"DT", "NN"}, {"U00:%x[0,0]", "U01:%x[-1,14]", "U02:%x[0,12]/%x[0,1]", "B"},
                {"0 B", "4 U00:the"}, {"0", "1", "0", "0", "1", "0"}));
  const std::string columnsBin = dir.Path() + "/columns.bin";
  ASSERT_EQ(RunTool("compile-model", {columns, columnsBin}).status, 0);
  const std::string input = "the cat the cat\nthe the\n";
  const std::string out = "the/DT cat/NN the/DT cat/NN\nthe/DT the/DT\n";
  auto warning = [](const std::string& path, const std::string& reason) {
    return "WARNING: crf model \"" + path + "\" was trained on other columns (" + reason +
           "); the tagger gives each token 12 columns (the token, three flags, four prefixes, "
           "four suffixes): train the model on the output of \"rer_udarod-tool features\"\n";
  };
  const std::string invalid =
      "ERROR: invalid column 14 in template \"U01:%x[-1,14]\"\n"
      "ERROR: invalid column 12 in template \"U02:%x[0,12]/%x[0,1]\"\n";
  const RunCase cases[] = {
      {.name = "xsize 2", .args = {xsize}, .input = input, .out = out,
       .err = warning(xsize, "its header gives xsize: 2")},
      {.name = "columns past 12, text", .args = {columns}, .input = input, .out = out,
       .err = invalid + warning(columns, "template \"U01:%x[-1,14]\" reads column 14")},
      {.name = "columns past 12, binary", .args = {columnsBin}, .input = input, .out = out,
       .err = invalid + warning(columnsBin, "template \"U01:%x[-1,14]\" reads column 14")},
  };
  for (const RunCase& c : cases) ExpectRun({kTagger}, c);
}

}  // namespace
