// The tagger with text and compiled lexicons, and the lexicon compiler, run as built: exact
// output, messages and exit status.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/expect_run.h"
#include "support/lexicon_bytes.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CatLexicon;
using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::FolderContents;
using testing_support::kTagger;
using testing_support::kTool;
using testing_support::ModelText;
using testing_support::OneWordLexicon;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunTagger;
using testing_support::RunTool;
using testing_support::TempDir;
// Two labels, DT (tag id 1) and NN (2); "the" alone leans to DT, other words score 0 for
// both, and DT then NN is the favourite pair.
const std::string kModel = DataPath("tiny.model");

const std::string kUnexpectedEps =
    "ERROR: unexpected label (-1) from lexicon, please check that it is compatible with model.\n";

// The tagger with the tiny model and `lexicon`; the lexicon compiler for a model.
CommandResult Tag(const std::string& lexicon, const std::string& input) {
  return RunTagger({kModel, lexicon}, input);
}

CommandResult Compile(const std::string& lexicon, const std::string& out,
                      const std::string& model = kModel) {
  return RunTool("compile-lexicon", {lexicon, model, out});
}

// Compiles and checks that it succeeded with the summary line and the messages `err`.
void ExpectCompiled(const std::string& lexicon, const std::string& out, const std::string& err,
                    const std::string& name, const std::string& model = kModel) {
  CommandResult r = Compile(lexicon, out, model);
  EXPECT_EQ(r.out.rfind("wrote \"" + out + "\": ", 0), 0u) << name << ": " << r.out;
  EXPECT_EQ(r.err, err) << name;
  EXPECT_EQ(r.status, 0) << name;
}

TEST(TaggerWithLexicon, TextAndCompiledFormsTagAlike) {
  struct Case {
    const char* name;
    std::string lexicon;
    std::string input;
    std::string out;
    std::string err;
    int status = 0;  // 1 when a sentence could not be tagged
  };
  const Case cases[] = {
      {"words in and out of the lexicon", "the\tNN\ncat\tDT\n", "the cat dog\ndog the\n",
       "the/NN cat/DT dog/NN\ndog/DT the/NN\n", ""},
      {"a list narrows the search", "cat\tNN\n", "cat cat\n", "cat/NN cat/NN\n", ""},
      {"equal scores follow the lexicon's order", "dog\tNN\tDT\n", "dog\n", "dog/NN\n", ""},
      {"unknown tag names are dropped", "cat\tVB\tNN\n", "cat\n", "cat/NN\n", ""},
      {"a repeated word takes its last line", "cat\tDT\nthe\tNN\ncat\tNN\n", "the cat\n",
       "the/NN cat/NN\n", ""},
      {"a last line without newline counts", "the\tDT\ncat\tDT", "the cat\n", "the/DT cat/DT\n", ""},
      // A word like any other: without a line it may take every tag, with one it is
      // restricted to its tags.
      {"<eps> in the input", "the\tDT\n", "the <eps>\n<eps>\nthe cat\n",
       "the/DT <eps>/NN\n<eps>/DT\nthe/DT cat/NN\n", ""},
      {"<eps> as a word of the lexicon", "<eps>\tDT\n", "the <eps>\n<eps>\n",
       "the/DT <eps>/DT\n<eps>/DT\n", ""},
      {"<eps> given tag id 0", "<eps>\t<eps>\n", "the <eps>\nthe\n", "\nthe/DT\n",
       kUnexpectedEps, 1},
      {"tag id 0 for a word", "cat\t<eps>\n", "the cat\nthe\n", "\nthe/DT\n", kUnexpectedEps, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string text = dir.Write("lexicon.txt", c.lexicon);
    const std::string binary = dir.Path() + "/lexicon.bin";
    ExpectCompiled(text, binary, "", std::string(c.name) + " (compile)");
    ExpectRun(Tag(text, c.input), c.out, c.err, c.status, std::string(c.name) + " (text)");
    ExpectRun(Tag(binary, c.input), c.out, c.err, c.status, std::string(c.name) + " (compiled)");
  }
}

// Words none of whose tags the model has take every tag in both forms. However many there
// are, the text lexicon's load and the compiler tell them in two lines, the first word and
// then their count with the first few; lines that end in a carriage return in one more.
// Tagging is silent.
TEST(TaggerWithLexicon, WordsWithoutTagsOfTheModelAreToldOnceInBothForms) {
  std::string many;  // 100,000 words, none with a tag of the model
  for (int i = 0; i < 100000; ++i) many.append("w").append(std::to_string(i)).append("\tFOO\tBAR\n");
  const std::string noTags =
      "WARNING: inconsistancy between word/tag lexicon and model, word no 2 has no tags => "
      "treat as unknown word\n";
  const std::string leftOut = "\" has no tag of the model: left out, so it may take every tag\n";
  const std::string crlf =
      "WARNING: lexicon \"%s\" has 3 lines ending in a carriage return, which stays in the "
      "last tag name of the line: convert the file with dos2unix or tr -d '\\r'\n";
  struct Case {
    const char* name;
    std::string lexicon;
    std::string input;
    std::string out;
    std::string err;      // the tagger's with the text lexicon; "%s" the lexicon's path
    std::string compile;  // compile-lexicon's
  };
  const Case cases[] = {
      {"two words", "the\tDT\ncat\tVB\ndog\tFOO\tBAR\n", "the cat\ncat dog\ndog cat the\n",
       "the/DT cat/NN\ncat/DT dog/NN\ndog/DT cat/DT the/DT\n",
       noTags + "WARNING: lexicon \"%s\" has 2 words without a tag of the model, given every "
                "tag: \"cat\" (VB), \"dog\" (FOO BAR)\n",
       "WARNING: word \"cat\" of line 2 of \"%s" + leftOut +
           "WARNING: lexicon \"%s\" has 2 words without a tag of the model, left out, so given "
           "every tag: \"cat\" (VB), \"dog\" (FOO BAR)\n"},
      {"100,000 words", "the\tDT\n" + many, "w0 w1\nw5 w99999 the\n", "w0/DT w1/NN\nw5/DT w99999/DT the/DT\n",
       noTags + "WARNING: lexicon \"%s\" has 100000 words without a tag of the model, given "
                "every tag: \"w0\" (FOO BAR), \"w1\" (FOO BAR), \"w2\" (FOO BAR) and 99997 more\n",
       "WARNING: word \"w0\" of line 2 of \"%s" + leftOut +
           "WARNING: lexicon \"%s\" has 100000 words without a tag of the model, left out, so "
           "given every tag: \"w0\" (FOO BAR), \"w1\" (FOO BAR), \"w2\" (FOO BAR) and 99997 "
           "more\n"},
      {"CRLF", "the\tNN\tDT\r\ncat\tDT\r\ndog\tNN\r\n", "the cat dog York\n",
       "the/NN cat/DT dog/DT York/NN\n",
       crlf + noTags + "WARNING: lexicon \"%s\" has 2 words without a tag of the model, given "
                       "every tag: \"cat\" (DT\\x0D), \"dog\" (NN\\x0D)\n",
       crlf + "WARNING: word \"cat\" of line 2 of \"%s" + leftOut +
           "WARNING: lexicon \"%s\" has 2 words without a tag of the model, left out, so given "
           "every tag: \"cat\" (DT\\x0D), \"dog\" (NN\\x0D)\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string text = dir.Write("lexicon.txt", c.lexicon);
    const std::string binary = dir.Path() + "/lexicon.bin";
    const auto withPath = [&text](std::string message) {
      for (size_t at; (at = message.find("%s")) != std::string::npos;) message.replace(at, 2, text);
      return message;
    };
    ExpectCompiled(text, binary, withPath(c.compile), std::string(c.name) + " (compile)");
    ExpectRun(Tag(text, c.input), c.out, withPath(c.err), 0, std::string(c.name) + " (text)");
    ExpectRun(Tag(binary, c.input), c.out, "", 0, std::string(c.name) + " (compiled)");
  }
}

TEST(TaggerWithLexicon, BinaryEntriesTheModelCannotUse) {
  struct Case {
    const char* name;
    std::string file;
    std::string out;
    std::string err;
    int status;
    std::string input = "the cat\nthe\n";
  };
  const Case cases[] = {
      // A word allowed no tag at all: the sentence is given up, the next one tagged, and the
      // status tells that not all of the input was.
      {"entry without tag ids", CatLexicon("", 2), "\nthe/DT\n",
       "ERROR: no tag allowed for word \"cat\"\n", 1},
      {"tag id above the labels", CatLexicon("\x03", 2), "\nthe/DT\n",
       "ERROR: unexpected label (2) from lexicon, please check that it is compatible with model.\n",
       1},
      {"tag id 0", CatLexicon(std::string(1, '\0'), 2), "\nthe/DT\n", kUnexpectedEps, 1},
      {"fewer tags than the model for unknown words", CatLexicon("\x02", 1),
       "the/DT cat/NN\nthe/DT\n", "", 0},
      // "<eps>" is looked up as any word: its entry holds the tag id 0 here.
      {"an entry for <eps>", OneWordLexicon("<eps>", std::string(1, '\0'), 2, 0),
       "\nthe/DT\n", kUnexpectedEps, 1, "the <eps>\nthe\n"},
      {"<eps> without an entry", CatLexicon("\x01", 2), "the/DT <eps>/NN\nthe/DT\n", "", 0,
       "the <eps>\nthe\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ExpectRun(Tag(dir.Write("lexicon.bin", c.file), c.input), c.out, c.err, c.status, c.name);
  }
}

TEST(TaggerWithLexicon, UnusableLexiconsStopBeforeReadingInput) {
  TempDir dir;
  std::string compiled;
  {
    const std::string text = dir.Write("good.txt", "the\tNN\ncat\tDT\n");
    ExpectCompiled(text, dir.Path() + "/good.bin", "", "good");
    compiled = ReadFile(dir.Path() + "/good.bin");
  }
  const std::string binaryModel = dir.Path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, binaryModel}).status, 0);
  const std::string binaryModelBytes = ReadFile(binaryModel);
  // The same labels in the other order: DT is tag 2 there, NN tag 1.
  std::string otherModelLexicon;
  {
    std::string swapped = ReadFile(kModel);
    swapped.replace(swapped.find("DT\nNN\n"), 6, "NN\nDT\n");
    const std::string model = dir.Write("swapped.model", swapped);
    ExpectCompiled(dir.Write("other.txt", "the\tNN\ncat\tDT\n"), dir.Path() + "/other.bin", "",
                   "other", model);
    otherModelLexicon = ReadFile(dir.Path() + "/other.bin");
  }
  // "cat" in both slots of a table of two.
  std::string fullTable = CatLexicon("\x01", 2);
  fullTable.replace(16, 10, fullTable.substr(26, 10));
  struct Case {
    const char* name;
    std::string file;  // written to the lexicon path unless it is null
    bool exists;
    std::string err;  // "%" stands for the path
  };
  const Case cases[] = {
      {"missing file", "", false,
       "ERROR: crf lexicon \"%\": No such file or directory\n"
       "ERROR: could not open crf lexicon \"%\"\n"},
      {"empty file", "", true,
       "ERROR: crf lexicon \"%\" is empty\nERROR: could mmap() crf lexicon \"%\"\n"},
      {"text line without a tab", "the\tNN\ncat\n", true,
       "ERROR: line 2 of \"%\" has no tab\nERROR: \"%\" is not a lexicon: a text lexicon holds a "
       "word, a tab and its tags on each line\n"},
      {"sentences", "the cat sat\n", true,
       "ERROR: line 1 of \"%\" has no tab\nERROR: \"%\" is not a lexicon: a text lexicon holds a "
       "word, a tab and its tags on each line\n"},
      {"a text model", ReadFile(kModel), true, "ERROR: \"%\" is a text crf model, not a lexicon\n"},
      {"a binary model", binaryModelBytes, true,
       "ERROR: \"%\" is a binary crf model, not a lexicon\n"},
      {"compiled for another model of as many tags", otherModelLexicon, true,
       "ERROR: binary crf lexicon \"%\" was compiled for another model: compile it again\n"},
      {"binary cut inside its header", compiled.substr(0, 10), true,
       "ERROR: invalid binary crf lexicon \"%\": the file has 10 bytes, less than its 16-byte "
       "header\n"},
      {"binary cut inside its slot table", compiled.substr(0, 30), true,
       "ERROR: invalid binary crf lexicon \"%\": its slot table (5 slots at offset 16) runs past "
       "the end of the file (30 bytes)\n"},
      {"more tags than the model", CatLexicon("\x01", 3), true,
       "ERROR: binary crf lexicon \"%\" has 3 tags, the model 2\n"},
      {"negative tag count", CatLexicon("\x01", 0xFFFFFFFF), true,
       "ERROR: binary crf lexicon \"%\" has -1 tags, the model 2\n"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Path() + "/lexicon";
    std::filesystem::remove(path);
    if (c.exists) dir.Write("lexicon", c.file);
    std::string err = c.err;
    for (size_t at; (at = err.find('%')) != std::string::npos;) err.replace(at, 1, path);
    ExpectRun(Tag(path, "the cat\n"), "", err, 1, c.name);
  }
  // A table without an empty slot is valid: it tags after one warning, "the" taking every tag
  // once both slots are passed.
  const std::string full = dir.Write("full.bin", fullTable);
  ExpectRun(Tag(full, "the cat\n"), "the/DT cat/DT\n",
            "WARNING: binary crf lexicon \"" + full +
                "\": its slot table of 2 slots has no empty slot, so each lookup of a word it does "
                "not hold reads all 2 slots: compile the lexicon again\n",
            0, "a table without an empty slot");
}

TEST(TaggerWithLexicon, TruncatedEntriesCountAsAbsent) {
  TempDir dir;
  // Words go into the file in the order of their lines, so "cat" is the last entry.
  const std::string text = dir.Write("l.txt", "the\tNN\ncat\tDT\n");
  const std::string binary = dir.Path() + "/l.bin";
  ExpectCompiled(text, binary, "", "compile");
  // Without its trailer (the label check and the 20-byte footer), the file ends with "cat".
  std::string bytes = ReadFile(binary);
  bytes.resize(bytes.size() - 24);
  for (size_t cut : {1, 2, 3}) {
    const std::string path = dir.Write("cut.bin", bytes.substr(0, bytes.size() - cut));
    ExpectRun(Tag(path, "the cat\n"), "the/NN cat/NN\n", "", 0, "cut by " + std::to_string(cut));
  }
}

TEST(TaggerWithLexicon, EmptyTextLexiconCompilesToOneThatHoldsNoWord) {
  TempDir dir;
  const std::string binary = dir.Path() + "/l.bin";
  ExpectCompiled(dir.Write("l.txt", ""), binary, "", "compile");
  ExpectRun(Tag(binary, "the cat\ncat\n"), "the/DT cat/NN\ncat/DT\n", "", 0, "tag");
}

TEST(CompileLexicon, CommandLine) {
  const std::string usage = "usage: rer_udarod-tool compile-lexicon LEXICON MODEL OUT\n";
  const std::string help =
      usage + "Writes the binary form of the text lexicon LEXICON, for MODEL, to OUT.\n";
  const RunCase cases[] = {
      {.name = "no arguments", .err = usage, .status = 2},
      {.name = "two arguments", .args = {"a", "b"}, .err = usage, .status = 2},
      {.name = "four arguments", .args = {"a", "b", "c", "d"}, .err = usage, .status = 2},
      {.name = "--help", .args = {"--help"}, .out = help},
      {.name = "-h among paths", .args = {"a", "-h", "c"}, .out = help},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "compile-lexicon"}, c);
}

TEST(CompileLexicon, FailuresWriteNoFile) {
  TempDir dir;
  const std::string out = dir.Write("out.bin", "old");
  const std::string lexicon = dir.Path() + "/l.txt";
  struct Case {
    const char* name;
    std::string text;  // the lexicon's content
    std::string model;
    std::string err;  // "%" stands for the lexicon's path
  };
  const Case cases[] = {
      {"word of 256 bytes", "the\tDT\n" + std::string(256, 'w') + "\tNN\n", kModel,
       "ERROR: line 2 of \"%\" cannot be stored in a binary lexicon: the word has 256 bytes, at "
       "most 255 fit\n"},
      {"256 tag ids", "the\tDT\ncat" + [] {
         std::string t;
         for (int i = 0; i < 256; ++i) t += "\tNN";
         return t;
       }() + "\n",
       kModel, "ERROR: line 2 of \"%\" cannot be stored in a binary lexicon: 256 tag ids, at most 255 fit\n"},
      {"NUL in a word", std::string("the\tDT\nc\0t\tNN\n", 14), kModel,
       "ERROR: line 2 of \"%\" cannot be stored in a binary lexicon: the word holds a NUL byte\n"},
      {"line without a tab", "the\tDT\n\n", kModel, "ERROR: line 2 of \"%\" has no tab\n"},
      {"missing model", "the\tDT\n", dir.Path() + "/none.model",
       "ERROR: crf model \"" + dir.Path() + "/none.model\": No such file or directory\n"
       "ERROR: could not open crf model \"" + dir.Path() + "/none.model\"\n"},
  };
  for (const Case& c : cases) {
    dir.Write("l.txt", c.text);
    std::string err = c.err;
    for (size_t at; (at = err.find('%')) != std::string::npos;) err.replace(at, 1, lexicon);
    ExpectRun(Compile(lexicon, out, c.model), "", err, 1, c.name);
    EXPECT_EQ(ReadFile(out), "old") << c.name;
    EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>({"l.txt", "out.bin"})) << c.name;
  }
  ExpectRun(Compile(dir.Path() + "/none.txt", out), "",
            "ERROR: could not read lexicon \"" + dir.Path() + "/none.txt\": No such file or directory\n", 1,
            "missing lexicon");
  ExpectRun(Compile(lexicon, dir.Path() + "/no/such/folder/out.bin"), "",
            "ERROR: could not create a temporary file for \"" + dir.Path() +
                "/no/such/folder/out.bin\": No such file or directory\n",
            1, "missing output folder");
}

TEST(CompileLexicon, ReplacesItsOutputWhole) {
  TempDir dir;
  const std::string out = dir.Write("out.bin", "old contents that are longer than the new file");
  ExpectRun(Compile(dir.Write("l.txt", "cat\tNN\nthe\tDT\ndog\tVB\n"), out),
            "wrote \"" + out + "\": 2 words (1 left out without a tag of the model), 5 slots, 2 tags, 98 bytes\n",
            "WARNING: word \"dog\" of line 3 of \"" + dir.Path() +
                "/l.txt\" has no tag of the model: left out, so it may take every tag\n",
            0, "compile");
  EXPECT_EQ(ReadFile(out).substr(0, 4), "\x53\x12\xfe\xbf");
  EXPECT_EQ(ReadFile(out).size(), 16u + 5 * 10 + 4 + 4 + 24);  // and the trailer
  EXPECT_EQ(FolderContents(dir.Path()), std::vector<std::string>({"l.txt", "out.bin"}));
  ExpectRun(Tag(out, "cat\n"), "cat/NN\n", "", 0, "tag");
}

TEST(CompileLexicon, BinaryModelGivesTheSameFileAsItsTextForm) {
  TempDir dir;
  const std::string model = dir.Path() + "/tiny.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, model}).status, 0);
  const std::string text = dir.Write("l.txt", "the\tNN\ncat\tDT\tNN\ndog\tVB\n");
  const std::string warning = "WARNING: word \"dog\" of line 3 of \"" + text +
                              "\" has no tag of the model: left out, so it may take every tag\n";
  ExpectCompiled(text, dir.Path() + "/from-text.bin", warning, "text model");
  ExpectCompiled(text, dir.Path() + "/from-binary.bin", warning, "binary model", model);
  EXPECT_EQ(ReadFile(dir.Path() + "/from-binary.bin"), ReadFile(dir.Path() + "/from-text.bin"));
}

}  // namespace

namespace {

// The shipped lexicon carries the check value of its model's labels: a model of the same
// twelve labels in their order takes it, the same labels in another order do not, and
// neither does a model with fewer labels.
TEST(CompileLexicon, ShippedLexiconKnowsItsModel) {
  const std::string models = std::string(TEST_DATA_DIR) + "/../../models/";
  const std::string lexicon = models + "en-brown-universal.lex.bin";
  std::vector<std::string> labels = {".",   "ADJ", "ADP", "ADV", "CONJ", "DET",
                                     "NOUN", "NUM", "PRON", "PRT", "VERB", "X"};
  TempDir dir;
  const std::string same = dir.Write("same.model", ModelText(labels, {"U00:%x[0,0]"}, {}, {}));
  std::swap(labels[0], labels[11]);
  const std::string swapped =
      dir.Write("swapped.model", ModelText(labels, {"U00:%x[0,0]"}, {}, {}));
  const std::string another =
      "ERROR: binary crf lexicon \"" + lexicon +
      "\" was compiled for another model: compile it again\n";
  const RunCase cases[] = {
      {.name = "its own model", .args = {models + "en-brown-universal.bin", lexicon},
       .input = "The cat sat .\n", .out = "The/DET cat/NOUN sat/VERB ./.\n"},
      // Every score 0: the lexicon's first tag of each word, "The" DET alone.
      {.name = "its labels in their order", .args = {same, lexicon}, .input = "The\n",
       .out = "The/DET\n"},
      {.name = "its labels in another order", .args = {swapped, lexicon}, .input = "The\n",
       .err = another, .status = 1},
      {.name = "a model of two labels", .args = {kModel, lexicon}, .input = "The\n",
       .err = another, .status = 1},
  };
  for (const RunCase& c : cases) ExpectRun({kTagger}, c);
}

// Lexicons where a model is wanted, and a binary lexicon where the text one is.
TEST(CompileLexicon, CompiledLexiconInTheWrongRole) {
  TempDir dir;
  const std::string text = dir.Write("l.txt", "the\tDT\n");
  const std::string binary = dir.Path() + "/l.bin";
  ExpectCompiled(text, binary, "", "compile");
  const std::string notModel = "ERROR: \"" + binary + "\" is a binary lexicon, not a model\n";
  ExpectRun(RunTagger({binary}, "the\n"), "", notModel, 1, "the tagger");
  ExpectRun(RunTagger({text}, "the\n"), "",
            "ERROR: \"" + text + "\" is a text lexicon, not a model\n", 1,
            "the tagger, a text lexicon");
  ExpectRun(RunTool("compile-lexicon", {text, binary, dir.Path() + "/out.bin"}), "", notModel, 1,
            "compile-lexicon");
  ExpectRun(RunTool("compile-lexicon", {binary, kModel, dir.Path() + "/out.bin"}), "",
            "ERROR: compile-lexicon takes the text lexicon; \"" + binary +
                "\" is a binary lexicon\n",
            1, "compile-lexicon of a binary lexicon");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/out.bin"));
}

}  // namespace
