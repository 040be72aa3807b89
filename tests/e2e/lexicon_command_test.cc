// Runs `rer_udarod-tool lexicon` and compares the lexicon it writes, its report, messages and
// status; the lexicon is then read by the built tagger.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/expect_run.h"
#include "support/lexicon_bytes.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTool;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunTagger;
using testing_support::RunTool;
using testing_support::TempDir;

const std::string kUsage =
    "usage: rer_udarod-tool lexicon [--min-count N] [--min-word-count N] [--min-share F] "
    "[--format word-tag|conllu] [--column upos|xpos] CORPUS OUT | --dump LEXICON.bin MODEL "
    "OUT\n";

// "can" is a VERB twice and a NOUN once, "run" a NOUN once and a VERB once; "Zoo" sorts
// before "a" bytewise, "é" after "z".
const std::string kCorpus =
    "we/PRON can/VERB run/VERB\n"
    "a/DET can/NOUN can/VERB rust/VERB\n"
    "\n"
    "Zoo/NOUN \xc3\xa9t\xc3\xa9/NOUN run/NOUN z/X\n";

TEST(LexiconCommand, WordsBytewiseTagsMostFrequentFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string lexicon;
    std::string report;  // after the quoted path
  };
  const Case cases[] = {
      {"every tag", {},
       "Zoo\tNOUN\na\tDET\ncan\tVERB\tNOUN\nrun\tNOUN\tVERB\nrust\tVERB\nwe\tPRON\nz\tX\n"
       "\xc3\xa9t\xc3\xa9\tNOUN\n",
       ": 8 words with 10 word-tag pairs from 11 tokens (0 words left out with no tag seen 1 "
       "times)\n"},
      {"tags seen twice", {"--min-count", "2"}, "can\tVERB\n",
       ": 1 words with 1 word-tag pairs from 11 tokens (7 words left out with no tag seen 2 "
       "times)\n"},
      {"words seen twice", {"--min-word-count", "2"}, "can\tVERB\tNOUN\nrun\tNOUN\tVERB\n",
       ": 2 words with 4 word-tag pairs from 11 tokens (6 words left out with no tag seen 1 "
       "times or seen fewer than 2 times)\n"},
      {"words seen three times, tags twice", {"--min-word-count", "3", "--min-count", "2"},
       "can\tVERB\n",
       ": 1 words with 1 word-tag pairs from 11 tokens (7 words left out with no tag seen 2 "
       "times or seen fewer than 3 times)\n"},
      // A share is of the word's tokens, and a tag that holds exactly it stays.
      {"tags of half the tokens", {"--min-share", "0.5"},
       "Zoo\tNOUN\na\tDET\ncan\tVERB\nrun\tNOUN\tVERB\nrust\tVERB\nwe\tPRON\nz\tX\n"
       "\xc3\xa9t\xc3\xa9\tNOUN\n",
       ": 8 words with 9 word-tag pairs from 11 tokens (0 words left out with no tag seen 1 "
       "times in a share of 0.5)\n"},
      {"tags of 60% of the tokens", {"--min-share", "0.6"},
       "Zoo\tNOUN\na\tDET\ncan\tVERB\nrust\tVERB\nwe\tPRON\nz\tX\n\xc3\xa9t\xc3\xa9\tNOUN\n",
       ": 7 words with 7 word-tag pairs from 11 tokens (1 words left out with no tag seen 1 "
       "times in a share of 0.6)\n"},
      {"every token's tag", {"--min-share", "1"},
       "Zoo\tNOUN\na\tDET\nrust\tVERB\nwe\tPRON\nz\tX\n\xc3\xa9t\xc3\xa9\tNOUN\n",
       ": 6 words with 6 word-tag pairs from 11 tokens (2 words left out with no tag seen 1 "
       "times in a share of 1)\n"},
      {"words seen twice, tags of a third", {"--min-word-count", "2", "--min-share", "0.34"},
       "can\tVERB\nrun\tNOUN\tVERB\n",
       ": 2 words with 3 word-tag pairs from 11 tokens (6 words left out with no tag seen 1 "
       "times in a share of 0.34 or seen fewer than 2 times)\n"},
      {"a share and a count", {"--min-share", "0.3", "--min-count", "2"}, "can\tVERB\n",
       ": 1 words with 1 word-tag pairs from 11 tokens (7 words left out with no tag seen 2 "
       "times in a share of 0.3)\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string corpus = dir.Write("corpus.txt", kCorpus);
    const std::string out = dir.Path() + "/out.lex";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {corpus, out});
    CommandResult r = RunTool("lexicon", args);
    EXPECT_EQ(r.out, "wrote \"" + out + "\"" + c.report) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(ReadFile(out), c.lexicon) << c.name;
  }
}

TEST(LexiconCommand, ConlluCorpus) {
  TempDir dir;
  const std::string corpus = dir.Write("c.conllu",
                                       "1\tthe\tthe\tDET\tDT\t_\t_\t_\t_\t_\n"
                                       "2\tdog\tdog\tNOUN\tNN\t_\t_\t_\t_\t_\n"
                                       "\n");
  const std::string out = dir.Path() + "/c.lex";
  const struct {
    std::vector<std::string> options;
    std::string lexicon;
  } cases[] = {
      {{}, "dog\tNOUN\nthe\tDET\n"},
      {{"--column", "upos"}, "dog\tNOUN\nthe\tDET\n"},
      {{"--column", "xpos"}, "dog\tNN\nthe\tDT\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {corpus, out});
    CommandResult r = RunTool("lexicon", args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out), c.lexicon) << c.lexicon;
  }
  ExpectRun(RunTool("lexicon", {"--column", "feats", corpus, out}), "",
            "ERROR: --column wants upos or xpos, not \"feats\"\n" + kUsage, 2, "--column feats");
}

// A lexicon of a corpus is one the tagger takes with a model trained on that corpus.
TEST(LexiconCommand, ATaggerThatReadsTheLexiconWithAModelOfItsCorpus) {
  TempDir dir;
  const std::string tiny = dir.Path() + "/tiny.lex";
  const std::string model = dir.Path() + "/tiny.model";
  ASSERT_EQ(RunTool("lexicon", {DataPath("train/tiny.txt"), tiny}).status, 0);
  EXPECT_EQ(ReadFile(tiny),
            ".\t.\na\tDET\nbark\tVERB\nbarks\tVERB\ncan\tNOUN\tVERB\ncat\tNOUN\ndog\tNOUN\n"
            "dogs\tNOUN\nloudly\tADV\nrun\tVERB\nrusts\tVERB\nsleeps\tVERB\nthe\tDET\nwe\tPRON\n");
  if (!RER_UDAROD_HAS_TRAINER) GTEST_SKIP() << "built without the trainer";
  ASSERT_EQ(RunTool("train", {"-c", "10", "-p", "1", DataPath("train/words.template"),
                              DataPath("train/tiny.txt"), model})
                .status,
            0);
  CommandResult r = RunTagger({model, tiny}, "the can rusts\n");
  EXPECT_EQ(r.out, "the/DET can/NOUN rusts/VERB\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(LexiconCommand, MalformedLinesAndUsage) {
  TempDir dir;
  const std::string out = dir.Path() + "/out.lex";
  const std::string noTag = dir.Write("a.txt", "a/DET\nb/\n");
  const std::string tab = dir.Write("b.txt", "a/DET\nx\ty/NOUN\n");
  const std::string conllu = dir.Write("c.conllu", "1\ta\ta\tDET\n");
  const std::string missing = dir.Path() + "/missing.txt";
  const RunCase cases[] = {
      {.name = "empty tag", .args = {noTag, out},
       .err = "ERROR: malformed line 2 in \"" + noTag + "\": token \"b/\" has an empty tag\n",
       .status = 1},
      {.name = "tab in a word", .args = {tab, out},
       .err = "ERROR: line 2 of \"" + tab +
              "\": token 1 holds a tab or a line break, which a text lexicon cannot hold\n",
       .status = 1},
      {.name = "short CoNLL-U line", .args = {conllu, out},
       .err = "ERROR: malformed line 1 in \"" + conllu +
              "\": 10 tab-separated fields expected, found 4\n",
       .status = 1},
      {.name = "missing corpus", .args = {missing, out},
       .err = "ERROR: could not open \"" + missing + "\": No such file or directory\n",
       .status = 1},
      {.name = "one path", .args = {noTag}, .err = kUsage, .status = 2},
      {.name = "zero count", .args = {"--min-count", "0", noTag, out},
       .err = "ERROR: --min-count wants a whole number of at least 1, not \"0\"\n" + kUsage,
       .status = 2},
      {.name = "share above 1", .args = {"--min-share", "1.5", noTag, out},
       .err = "ERROR: --min-share wants a number from 0 to 1, not \"1.5\"\n" + kUsage,
       .status = 2},
      {.name = "negative share", .args = {"--min-share", "-0.1", noTag, out},
       .err = "ERROR: --min-share wants a number from 0 to 1, not \"-0.1\"\n" + kUsage,
       .status = 2},
      {.name = "share not a number", .args = {"--min-share", "nan", noTag, out},
       .err = "ERROR: --min-share wants a number from 0 to 1, not \"nan\"\n" + kUsage,
       .status = 2},
      {.name = "count without value", .args = {noTag, out, "--min-count"},
       .err = "ERROR: --min-count wants a value\n" + kUsage, .status = 2},
      {.name = "unknown option", .args = {"-x", noTag, out},
       .err = "ERROR: unknown option \"-x\"\n" + kUsage, .status = 2},
  };
  for (const RunCase& c : cases) {
    ExpectRun({kTool, "lexicon"}, c);
    EXPECT_EQ(ReadFile(out), "") << c.name << ": nothing written";
  }
  CommandResult help = RunTool("lexicon", {"-h"});
  EXPECT_EQ(help.out, kUsage +
                          "Writes a text lexicon of the words of the tagged CORPUS with their "
                          "tags, most frequent first.\n\noptions:\n"
                          "  --min-count N    keeps a word's tags seen at least N times "
                          "(default: 1, every tag)\n"
                          "  --min-word-count N\n"
                          "                   keeps the words seen at least N times (default: "
                          "1, every word)\n"
                          "  --min-share F    keeps a word's tags that at least F of its tokens "
                          "have, from 0 to 1\n"
                          "                   (default: 0, every tag)\n"
                          "  --format F       the form of CORPUS (default: conllu for a .conllu "
                          "file, else word-tag)\n"
                          "  --column C       upos or xpos, the tag of a CoNLL-U word "
                          "(default: upos)\n"
                          "  --dump           writes the binary LEXICON.bin, compiled for MODEL, "
                          "as a text lexicon\n"
                          "                   instead, its words bytewise (default: off; the "
                          "options above do\n"
                          "                   nothing then)\n");
  EXPECT_EQ(help.status, 0);
}

// --dump gives back the text lexicon that was compiled: its words bytewise, each word's tags in
// their order, named by the model's labels.
TEST(LexiconCommand, DumpWritesTheTextFormOfABinaryLexicon) {
  TempDir dir;
  const std::string model = dir.Write(
      "m.txt", testing_support::ModelText({"DET", "NOUN", "PRON", "VERB", "X"}, {"U00:%x[0,0]"},
                                          {}, {}));
  const std::string corpus = dir.Write("corpus.txt", kCorpus);
  const struct {
    std::vector<std::string> options;
    std::string text;
  } cases[] = {
      {{},
       "Zoo\tNOUN\na\tDET\ncan\tVERB\tNOUN\nrun\tNOUN\tVERB\nrust\tVERB\nwe\tPRON\nz\tX\n"
       "\xc3\xa9t\xc3\xa9\tNOUN\n"},
      {{"--min-word-count", "2"}, "can\tVERB\tNOUN\nrun\tNOUN\tVERB\n"},
  };
  for (const auto& c : cases) {
    const std::string text = dir.Path() + "/l.txt";
    const std::string binary = dir.Path() + "/l.bin";
    const std::string out = dir.Path() + "/dump.txt";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {corpus, text});
    ASSERT_EQ(RunTool("lexicon", args).status, 0);
    ASSERT_EQ(RunTool("compile-lexicon", {text, model, binary}).status, 0);
    const size_t words = static_cast<size_t>(std::count(c.text.begin(), c.text.end(), '\n'));
    const size_t pairs =
        static_cast<size_t>(std::count(c.text.begin(), c.text.end(), '\t'));
    ExpectRun(RunTool("lexicon", {"--dump", binary, model, out}),
              "wrote \"" + out + "\": " + std::to_string(words) + " words with " +
                  std::to_string(pairs) + " word-tag pairs from \"" + binary + "\"\n",
              "", 0, c.text);
    EXPECT_EQ(ReadFile(out), c.text);
    EXPECT_EQ(ReadFile(out), ReadFile(text));
    ExpectRun(RunTool("lexicon", {"--dump", binary, model, "-"}), c.text,
              "wrote \"-\": " + std::to_string(words) + " words with " + std::to_string(pairs) +
                  " word-tag pairs from \"" + binary + "\"\n",
              0, c.text + " to standard output");
  }
}

TEST(LexiconCommand, DumpRefusesWhatHasNoTextForm) {
  TempDir dir;
  const std::string model =
      dir.Write("m.txt", testing_support::ModelText({"DET", "NOUN"}, {"U00:%x[0,0]"}, {}, {}));
  const std::string other =
      dir.Write("o.txt", testing_support::ModelText({"NOUN", "DET"}, {"U00:%x[0,0]"}, {}, {}));
  const std::string text = dir.Write("l.txt", "cat\tNOUN\n");
  const std::string compiled = dir.Path() + "/l.bin";
  ASSERT_EQ(RunTool("compile-lexicon", {text, model, compiled}).status, 0);
  const std::string noTags = dir.Write("none.bin", testing_support::CatLexicon("", 2));
  const std::string pastLabels = dir.Write("past.bin", testing_support::CatLexicon("\x01\x03", 2));
  const std::string tab =
      dir.Write("tab.bin", testing_support::OneWordLexicon("a\tb", "\x01", 2, 0));
  const std::string out = dir.Path() + "/out.txt";
  const RunCase cases[] = {
      {.name = "another model's lexicon", .args = {compiled, other, out},
       .err = "ERROR: binary crf lexicon \"" + compiled +
              "\" was compiled for another model: compile it again\n",
       .status = 1},
      {.name = "a text lexicon", .args = {text, model, out},
       .err = "ERROR: \"" + text + "\" is not a binary crf lexicon\n", .status = 1},
      {.name = "a word without a tag", .args = {noTags, model, out},
       .err = "ERROR: binary crf lexicon \"" + noTags +
              "\": the entry of \"cat\" has no text form\n",
       .status = 1},
      {.name = "a tab in a word", .args = {tab, model, out},
       .err = "ERROR: binary crf lexicon \"" + tab +
              "\": the entry of \"a\tb\" has no text form\n",
       .status = 1},
      {.name = "a tag the model lacks", .args = {pastLabels, model, out},
       .err = "ERROR: binary crf lexicon \"" + pastLabels +
              "\": \"cat\" has tag id 3, which model \"" + model + "\" does not have\n",
       .status = 1},
      {.name = "no model", .args = {compiled, out}, .err = kUsage, .status = 2},
  };
  for (const RunCase& c : cases) {
    std::vector<std::string> args = {kTool, "lexicon", "--dump"};
    ExpectRun(args, c);
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
}

}  // namespace
