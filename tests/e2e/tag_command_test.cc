// rer_udarod-tool tag, run as built: the tagger's output by default, probabilities and the n
// best sequences in each format, and its errors. The figures of the tiny model's sentences
// were worked out by enumerating their labellings:
//   "the cat": DT NN 0.715238, DT DT 0.263122, NN NN 0.016821, NN DT 0.004819; marginals
//   the DT 0.978360 NN 0.021640, cat DT 0.267941 NN 0.732059
//   "the": DT 0.924142, NN 0.075858 (with cost-factor 2: DT 0.993307)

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
using testing_support::kTool;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunTagger;
using testing_support::RunTool;
using testing_support::TempDir;

// Two labels, DT and NN: "the" leans to DT, other words score 0, DT then NN is the favourite.
const std::string kModel = DataPath("tiny.model");
// Sentences of two, one and no words. The empty line counts as a sentence with one labelling, the
// empty one, so the formats with probabilities give it 1.000000.
const std::string kInput = "the cat\nthe\n\n";
const std::string kUsage = testing_support::kTagUsage;

// Climbs two levels from the test data folder, so it finds the models only while that folder stays
// two levels below the one that holds models/.
std::string ProjectPath(const std::string& path) { return DataPath("../../" + path); }

// The expected output, messages and status come from running the tagger itself on the same paths
// and input, so no figures need updating when a model changes. Failures are compared as strictly
// as successes: a message worded differently by one of the two programs breaks the test.
TEST(TagCommand, WritesWhatTheTaggerWritesByDefault) {
  TempDir dir;
  const std::string heldOut = ReadFile(DataPath("brown-heldout-20.txt"));
  const std::string model = ProjectPath("models/en-brown-universal.bin");
  const std::string lexicon = ProjectPath("models/en-brown-universal.lex.bin");
  // This lexicon allows "cat" no tag, so a line with that word fails, while "the" keeps both
  // labels.
  const std::string noTags = dir.Write("no-tags.lex.bin", CatLexicon("", 2));
  const std::string epsTag = dir.Write("eps-tag.lex", "cat\t<eps>\n");
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string input;
  };
  const Case cases[] = {
      {"held-out sentences", {model}, heldOut},
      {"with the lexicon", {model, lexicon}, heldOut},
      {"empty lines, runs of spaces, no last newline", {kModel}, "\nthe  cat\n\n cat the"},
      {"a word the lexicon allows no tag", {kModel, noTags}, "the cat\nthe\n"},
      {"a tag id outside the model", {kModel, epsTag}, "the cat\nthe\n"},
      {"a missing model", {dir.Path() + "/absent.model"}, "the\n"},
      {"a tagged line", {kModel}, "the/DT cat/NN\n"},
  };
  for (const Case& c : cases) {
    const CommandResult tagger = RunTagger(c.paths, c.input);
    ExpectRun(RunTool("tag", c.paths, c.input), tagger.out, tagger.err, tagger.status, c.name);
  }
}

// The figures can be checked against one another. A word's marginal sums the sequences that give
// it that tag: "the" as DT is 0.715238 + 0.263122 = 0.978360, "cat" as NN is 0.715238 + 0.016821 =
// 0.732059. With -n 3, "the cat" has 2 x 2 = 4 labellings and fills three lines, "the" has only
// two and the empty sentence one, so in text an empty line closes each list.
TEST(TagCommand, WritesProbabilitiesInEachFormat) {
  const RunCase cases[] = {
      {"-v 1", {"-v", "1"}, kInput,
       "0.715238\tthe/DT/0.978360 cat/NN/0.732059\n0.924142\tthe/DT/0.924142\n1.000000\t\n"},
      {"-v 2", {"-v", "2"}, kInput,
       "0.715238\tthe/DT/0.978360|DT/0.978360|NN/0.021640 cat/NN/0.732059|DT/0.267941|NN/0.732059\n"
       "0.924142\tthe/DT/0.924142|DT/0.924142|NN/0.075858\n1.000000\t\n"},
      {"-v 0 is the plain output", {"--verbose", "0"}, kInput, "the/DT cat/NN\nthe/DT\n\n"},
      {"-n 3: fewer when fewer exist", {"-n", "3"}, kInput,
       "0.715238\tthe/DT cat/NN\n0.263122\tthe/DT cat/DT\n0.016821\tthe/NN cat/NN\n\n"
       "0.924142\tthe/DT\n0.075858\tthe/NN\n\n1.000000\t\n\n"},
      {"-n 2 -v 1: each tag's marginal", {"-n", "2", "-v", "1"}, kInput,
       "0.715238\tthe/DT/0.978360 cat/NN/0.732059\n0.263122\tthe/DT/0.978360 cat/DT/0.267941\n\n"
       "0.924142\tthe/DT/0.924142\n0.075858\tthe/NN/0.075858\n\n1.000000\t\n\n"},
      {"crfpp", {"--format", "crfpp"}, kInput, "the\tDT\ncat\tNN\n\nthe\tDT\n\n\n"},
      {"crfpp -v 2", {"--format=crfpp", "-v", "2"}, kInput,
       "# 0.715238\nthe\tDT/0.978360\tDT/0.978360\tNN/0.021640\n"
       "cat\tNN/0.732059\tDT/0.267941\tNN/0.732059\n\n"
       "# 0.924142\nthe\tDT/0.924142\tDT/0.924142\tNN/0.075858\n\n# 1.000000\n\n"},
      {"crfpp -n 2", {"--format", "crfpp", "-n", "2"}, kInput,
       "# 0 0.715238\nthe\tDT\ncat\tNN\n\n# 1 0.263122\nthe\tDT\ncat\tDT\n\n"
       "# 0 0.924142\nthe\tDT\n\n# 1 0.075858\nthe\tNN\n\n# 0 1.000000\n\n"},
      {"json", {"--format", "json"}, kInput,
       "{\"words\":[\"the\",\"cat\"],\"tags\":[\"DT\",\"NN\"]}\n"
       "{\"words\":[\"the\"],\"tags\":[\"DT\"]}\n{\"words\":[],\"tags\":[]}\n"},
      // Bytes that JSON must escape, and bytes that are not UTF-8, as Python's
      // surrogateescape reads them back.
      {"json strings", {"--format", "json"}, "\"q\" back\\slash \xC3\xA9t\xC3\xA9 \xFF\x01z\n",
       "{\"words\":[\"\\\"q\\\"\",\"back\\\\slash\",\"\xC3\xA9t\xC3\xA9\",\"\\udcff\\u0001z\"],"
       "\"tags\":[\"DT\",\"DT\",\"DT\",\"NN\"]}\n"},
  };
  for (const RunCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(kModel);
    ExpectRun(RunTool("tag", args, c.input), c.out, c.err, c.status, c.name);
  }
}

TEST(TagCommand, ProbabilitiesFollowTheLexiconAndTheCostFactor) {
  TempDir dir;
  // One allowed tag: its probabilities are exactly 1, and JSON writes them as such.
  const std::string lexicon = dir.Write("the.lex", "the\tDT\n");
  // Asking for three sequences yields one, as the lexicon shuts NN out. label_marginals still
  // names NN, with 0: a label ruled out is kept, not dropped.
  ExpectRun(RunTool("tag", {"--format", "json", "-v", "2", "-n", "3", kModel, lexicon}, "the\n"),
            "{\"words\":[\"the\"],\"tags\":[\"DT\"],\"probability\":1,\"marginals\":[1],"
            "\"label_marginals\":[{\"DT\":1,\"NN\":0}],\"sequences\":[{\"tags\":[\"DT\"],"
            "\"probability\":1,\"marginals\":[1]}]}\n",
            "", 0, "a lexicon of one tag");
  // The cost-factor scales every score, in the text form and in the binary form alike.
  std::string text = ReadFile(kModel);
  // 14 is the length of "cost-factor: 1", and the replacement is as long. If the model stops
  // holding that exact text, find returns npos and replace throws std::out_of_range, so the test
  // fails rather than running with the factor unchanged.
  text.replace(text.find("cost-factor: 1"), 14, "cost-factor: 2");
  const std::string doubled = dir.Write("doubled.model", text);
  const std::string binary = dir.Path() + "/doubled.bin";
  ASSERT_EQ(RunTool("compile-model", {doubled, binary}).status, 0);
  // For "the", DT leads NN by 2.5: 1 / (1 + e^-2.5) = 0.924142. Factor 2 makes the lead 5, and 1 /
  // (1 + e^-5) = 0.993307.
  for (const std::string& model : {doubled, binary}) {
    ExpectRun(RunTool("tag", {"-v", "1", model}, "the\n"), "0.993307\tthe/DT/0.993307\n", "", 0,
              model);
  }
  // Without probabilities a cost-factor is never used; with them, one that is not positive
  // is refused before any input is read.
  text.replace(text.find("cost-factor: 2"), 14, "cost-factor: 0");
  const std::string zero = dir.Write("zero.model", text);
  ExpectRun(RunTool("tag", {zero}, "the\n"), "the/DT\n", "", 0, "cost-factor 0, no -v");
  ExpectRun(RunTool("tag", {"-n", "2", zero}, "the\n"), "",
            "ERROR: model \"" + zero + "\" has cost-factor 0: probabilities need a positive one\n",
            1, "cost-factor 0, -n 2");
}

// A sentence that fails does not stop the run. One empty line holds its place, with -n 2 as well,
// or in JSON an object with null tags, so output can still be matched with input; the status is 1
// at the end.
TEST(TagCommand, SentencesThatCannotBeTaggedLeaveTheirLine) {
  TempDir dir;
  const std::string noTags = dir.Write("no-tags.lex.bin", CatLexicon("", 2));
  const std::string message = "ERROR: no tag allowed for word \"cat\"\n";
  std::string longSentence;
  // Makes 140 tokens, as the trailing space adds none. Each needs 2 x (32 + 40 x 100000) = 8000064
  // bytes, so 134 tokens would still fit the limit and 135 would pass it. The one-token sentence
  // after it fits easily.
  for (int i = 0; i < 140; ++i) longSentence += "w ";
  const RunCase cases[] = {
      {"text", {"-v", "1"}, "the cat\nthe\n", "\n0.924142\tthe/DT/0.924142\n", message, 1},
      {"text -n 2", {"-n", "2"}, "the cat\nthe\n", "\n0.924142\tthe/DT\n0.075858\tthe/NN\n\n",
       message, 1},
      {"crfpp", {"--format", "crfpp", "-v", "1"}, "the cat\nthe\n",
       "\n# 0.924142\nthe\tDT/0.924142\n\n", message, 1},
      {"json", {"--format", "json"}, "the cat\nthe\n",
       "{\"words\":[\"the\",\"cat\"],\"tags\":null}\n{\"words\":[\"the\"],\"tags\":[\"DT\"]}\n",
       message, 1},
      // 140 tokens x 2 labels x (32 bytes and 40 for each sequence).
      {"too many sequences for the sentence", {"-n", "100000"}, longSentence + "\nthe\n",
       "\n0.924142\tthe/DT\n0.075858\tthe/NN\n\n",
       "ERROR: line 1 of standard input has 140 tokens: with the model's 2 labels its 100000 best "
       "sequences and probabilities need 1120008960 bytes, more than the limit of 1073741824: "
       "ask for fewer sequences or split it into shorter sentences\n",
       1},
  };
  for (const RunCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(kModel);
    // The order counts: without -m, the first path is the model and the second the lexicon.
    args.push_back(noTags);
    ExpectRun(RunTool("tag", args, c.input), c.out, c.err, c.status, c.name);
  }
}

// A bad option value gets its message and then the usage, a wrong number of paths the usage alone.
// Both exit with 2, where a failure to load or tag exits with 1.
TEST(TagCommand, RefusesUnusableOptions) {
  const RunCase cases[] = {
      {"-v 3", {"-v", "3", kModel}, "", "", "ERROR: -v wants 0, 1 or 2, not \"3\"\n" + kUsage, 2},
      {"-n 0", {"-n", "0", kModel}, "", "",
       "ERROR: -n wants a number of sequences from 1 to 100000, not \"0\"\n" + kUsage, 2},
      {"--format xml", {"--format", "xml", kModel}, "", "",
       "ERROR: --format wants word-tag, crfpp, json or conllu, not \"xml\"\n" + kUsage, 2},
      {"no model", {"-v", "1"}, "", "", kUsage, 2},
      {"three paths", {kModel, kModel, kModel}, "", "", kUsage, 2},
      {"the model from standard input", {"-"}, "", "",
       "ERROR: tag reads its sentences from standard input: give MODEL and LEXICON as files\n" +
           kUsage,
       2},
  };
  // Each case brings its own paths, since their number is part of what is tested.
  for (const RunCase& c : cases) ExpectRun({kTool, "tag"}, c);
}

// A peer that sends one sentence and waits gets its probabilities.
TEST(TagCommand, AnswersEachSentenceBeforeTheNext) {
  Coprocess tagger({kTool, "tag", "-v", "1", kModel});
  ASSERT_TRUE(tagger.Write("the\n"));
  // Input is still open here, so an answer held in a buffer until the input ends would not be
  // there to read.
  EXPECT_EQ(tagger.ReadLine(), "0.924142\tthe/DT/0.924142\n");
  ASSERT_TRUE(tagger.Write("the cat\n"));
  EXPECT_EQ(tagger.ReadLine(), "0.715238\tthe/DT/0.978360 cat/NN/0.732059\n");
  ExpectRun(tagger.Finish(), "", "", 0, "co-process");
}

}  // namespace
