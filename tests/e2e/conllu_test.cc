// rer_udarod-tool tag --format conllu, run as built: CoNLL-U comes back byte for byte with one
// column filled for each word line, with one thread or many; malformed input stops at its
// line after what came before it is written. tests/data/conllu/awkward.conllu holds the
// awkward lines: comments, a multiword range, empty nodes (one before word 1), a column already
// filled, MISC with and without attributes, a run of blank lines, a sentence of comments alone,
// CRLF lines, a FORM with a space, and a last sentence with no blank line nor newline after it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_run.h"
#include "support/lexicon_bytes.h"
#include "support/run_command.h"

namespace {

using testing_support::CatLexicon;
using testing_support::CommandResult;
using testing_support::Coprocess;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::ReadFile;
using testing_support::RunTool;
using testing_support::TempDir;

// DT and NN; "the" leans to DT (tests/e2e/tag_command_test.cc has its figures).
const std::string kModel = DataPath("tiny.model");
const std::string kAwkward = ReadFile(DataPath("conllu/awkward.conllu"));

// A word line with FORM `form` and the other columns "_".
std::string Word(const std::string& id, const std::string& form, const std::string& upos = "_",
                 const std::string& misc = "_") {
  return id + "\t" + form + "\t_\t" + upos + "\t_\t_\t_\t_\t_\t" + misc + "\n";
}

TEST(Conllu, FillsTheColumnAndKeepsEverythingElse) {
  TempDir dir;
  // "cat" allowed no tag: its sentence is written with "_" in the column, and a message.
  const std::string noTags = dir.Write("no-tags.lex.bin", CatLexicon("", 2));
  const std::string catIsNn = dir.Write("cat.lex", "cat\tNN\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"upos", {kModel}, kAwkward, ReadFile(DataPath("conllu/awkward.upos.conllu")), "", 0},
      {"xpos, -v 1: XposProb in MISC", {"--column", "xpos", "-v", "1", kModel}, kAwkward,
       ReadFile(DataPath("conllu/awkward.xpos-v1.conllu")), "", 0},
      {"-v 1 puts UposProb in place of an old one",
       {"-v", "1", kModel},
       Word("1", "the", "NN", "UposProb=0.1") + Word("2", "cat", "_", "A=b|UposProb=1|C=d"),
       Word("1", "the", "DT", "UposProb=0.978360") +
           Word("2", "cat", "NN", "A=b|C=d|UposProb=0.732059"),
       "", 0},
      {"the lexicon decides", {kModel, catIsNn}, Word("1", "cat") + "\n" + Word("1", "the"),
       Word("1", "cat", "NN") + "\n" + Word("1", "the", "DT"), "", 0},
      {"a sentence that cannot be tagged has \"_\"", {kModel, noTags},
       Word("1", "the", "NN") + Word("2", "cat", "NN") + "\n" + Word("1", "the"),
       Word("1", "the") + Word("2", "cat") + "\n" + Word("1", "the", "DT"),
       "ERROR: no tag allowed for word \"cat\"\n", 1},
      {"a byte-order mark before a comment", {kModel}, "\xEF\xBB\xBF# c\n" + Word("1", "the"),
       "\xEF\xBB\xBF# c\n" + Word("1", "the", "DT"), "", 0},
      {"a byte-order mark before a word", {kModel}, "\xEF\xBB\xBF" + Word("1", "the"),
       "\xEF\xBB\xBF" + Word("1", "the", "DT"), "", 0},
      {"empty input", {kModel}, "", "", "", 0},
      {"blank lines alone", {kModel}, "\n\n\r\n", "\n\n\r\n", "", 0},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> args = {"--format", "conllu", "-t", threads};
      args.insert(args.end(), c.args.begin(), c.args.end());
      ExpectRun(RunTool("tag", args, c.input), c.out, c.err, c.status,
                std::string(c.name) + ", -t " + threads);
    }
  }
}

TEST(Conllu, MalformedInputStopsAtItsLine) {
  const std::string first = "# one\n" + Word("1", "the") + "\n";
  const std::string tagged = "# one\n" + Word("1", "the", "DT") + "\n";
  const std::string at = "ERROR: malformed CoNLL-U at line ";
  struct Case {
    const char* name;
    std::string input;  // after a first sentence
    std::string err;    // after "ERROR: malformed CoNLL-U at line "
  };
  const Case cases[] = {
      {"nine columns", "1\tthe\t_\t_\t_\t_\t_\t_\t_\n",
       "4 of standard input: 10 tab-separated columns expected, found 9"},
      {"eleven columns", Word("1", "the\t_"),
       "4 of standard input: 10 tab-separated columns expected, found 11"},
      {"a word skipped", Word("1", "the") + Word("3", "cat"),
       "5 of standard input: word 3 where word 2 was expected (is a blank line missing before "
       "a new sentence?)"},
      {"no blank line before a new sentence", Word("1", "the") + Word("1", "cat"),
       "5 of standard input: word 1 where word 2 was expected (is a blank line missing before "
       "a new sentence?)"},
      {"a range that does not start at the next word", Word("1", "the") + Word("3-4", "xy"),
       "5 of standard input: range 3-4 where one from word 2 was expected"},
      {"an empty node after the wrong word", Word("1", "the") + Word("2.1", "x"),
       "5 of standard input: empty node 2.1 where one after word 1 was expected"},
      {"an ID that is no number", Word("one", "the"),
       "4 of standard input: ID \"one\" is not a word number, a range or an empty node"},
      {"a backward range", Word("2-1", "xy"),
       "4 of standard input: ID \"2-1\" is not a word number, a range or an empty node"},
      {"word 0", Word("0", "the"),
       "4 of standard input: ID \"0\" is not a word number, a range or an empty node"},
      {"an empty FORM", Word("1", ""), "4 of standard input: word 1 has no FORM"},
      {"a byte-order mark after line 1", "\xEF\xBB\xBF" + Word("1", "the"),
       "4 of standard input: ID \"\xEF\xBB\xBF" "1\" is not a word number, a range or an empty "
       "node"},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "3"}) {
      // The sentence holding the bad line is not written, nor anything after it.
      ExpectRun(RunTool("tag", {"--format", "conllu", "-t", threads, kModel},
                        first + c.input + Word("9", "after") + "\n" + Word("1", "the")),
                tagged, at + c.err + "\n", 1, std::string(c.name) + ", -t " + threads);
    }
  }
}

// The tagger reads CoNLL-U by the rules the aligned evaluation reads it by: what one refuses
// the other refuses, with the same words. Ranges that overlap, stay open at a sentence's end
// or at the input's, or have no FORM among them.
TEST(Conllu, TaggerAndAlignedEvalRefuseTheSameLines) {
  const std::string the = Word("1", "the");
  struct Case {
    const char* name;
    std::string input;
    size_t line;
    std::string what;
  };
  const Case cases[] = {
      {"a range inside a range", Word("1-3", "abc") + the + Word("2-3", "bc"), 3,
       "range 2-3 inside range 1-3"},
      {"a range that overlaps the one before", Word("1-2", "ab") + the + Word("2", "b") +
       Word("3", "c") + Word("2-4", "bcd"), 5, "range 2-4 where one from word 4 was expected"},
      {"a range left open by a blank line", Word("1-2", "ab") + the + "\n" + the + "\n", 3,
       "the sentence ends inside range 1-2"},
      {"a range open at the end of the input", the + Word("2-3", "bc") + Word("2", "b"), 3,
       "the sentence ends inside range 2-3"},
      {"a range without FORM", Word("1-2", "") + the, 1, "range 1-2 has no FORM"},
      {"a word without FORM", Word("1", ""), 1, "word 1 has no FORM"},
      {"an empty node after the wrong word", the + Word("2.1", "x"), 2,
       "empty node 2.1 where one after word 1 was expected"},
      {"a word skipped", the + Word("3", "c"), 2,
       "word 3 where word 2 was expected (is a blank line missing before a new sentence?)"},
      {"nine columns", "1\tthe\t_\t_\t_\t_\t_\t_\t_\n", 1,
       "10 tab-separated columns expected, found 9"},
  };
  for (const Case& c : cases) {
    const std::string line = std::to_string(c.line);
    ExpectRun(RunTool("tag", {"--format", "conllu", kModel}, c.input), "",
              "ERROR: malformed CoNLL-U at line " + line + " of standard input: " + c.what + "\n",
              1, std::string(c.name) + ", tag");
    ExpectRun(RunTool("eval", {"--aligned", "-", DataPath("ewt-test-20.conllu")}, c.input), "",
              "ERROR: malformed line " + line + " in \"standard input\": " + c.what + "\n", 1,
              std::string(c.name) + ", eval --aligned");
  }
}

TEST(Conllu, OptionsThatCannotBeWrittenInCoNLLU) {
  const std::string usage = testing_support::kTagUsage;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--format", "conllu", "-n", "2", kModel}, "ERROR: -n cannot be written in CoNLL-U\n"},
      {{"--format", "conllu", "-v", "2", kModel},
       "ERROR: -v 2 cannot be written in CoNLL-U: use -v 1\n"},
      {{"--column", "upos", kModel}, "ERROR: --column goes with --format conllu\n"},
      {{"--format", "conllu", "--column", "lemma", kModel},
       "ERROR: --column wants upos or xpos, not \"lemma\"\n"},
  };
  for (const auto& c : cases) {
    ExpectRun(RunTool("tag", c.args, Word("1", "the")), "", c.err + usage, 2, c.err);
  }
}

// Many batches of sentences, failures among them and a malformed line far down: N threads
// write what one writes.
TEST(Conllu, ThreadsWriteWhatOneThreadWrites) {
  TempDir dir;
  const std::string noTags = dir.Write("no-tags.lex.bin", CatLexicon("", 2));
  std::string many;
  for (int i = 0; i < 2000; ++i) many += kAwkward + "\n\n";
  const std::string bad = many + Word("1", "the") + Word("3", "the") + "\n" + kAwkward;
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"awkward lines", {kModel}, many},
      {"awkward lines, -v 1, xpos", {"-v", "1", "--column", "xpos", kModel}, many},
      {"failures", {kModel, noTags}, many},
      {"a malformed line far down", {kModel}, bad},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--format", "conllu", "-t", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult one = RunTool("tag", args, c.input);
    for (const char* threads : {"2", "8"}) {
      args[3] = threads;
      const CommandResult n = RunTool("tag", args, c.input);
      EXPECT_TRUE(n.out == one.out) << c.name << ", -t " << threads;
      EXPECT_EQ(n.err, one.err) << c.name << ", -t " << threads;
      EXPECT_EQ(n.status, one.status) << c.name << ", -t " << threads;
    }
  }
}

// A peer that sends a sentence and waits for it gets it once its blank line is read.
TEST(Conllu, ASentenceComesOutAtItsBlankLine) {
  for (const char* threads : {"1", "4"}) {
    Coprocess tagger({testing_support::kTool, "tag", "--format", "conllu", "-t", threads, kModel});
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(tagger.Write("# s\n" + Word("1", "the") + "\n"));
      std::string got;
      for (int line = 0; line < 3; ++line) got += tagger.ReadLine();
      EXPECT_EQ(got, "# s\n" + Word("1", "the", "DT") + "\n") << threads;
    }
    const CommandResult end = tagger.Finish();
    ExpectRun(end, "", "", 0, std::string("-t ") + threads);
  }
}

}  // namespace
