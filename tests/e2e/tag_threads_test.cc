// rer_udarod-tool tag -t N, run as built: whatever the input and the options, N threads write
// what one thread writes, byte for byte, on standard output and standard error, with its
// status; a peer that sends one line at a time gets each answer before it sends the next.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/expect_run.h"
#include "support/lexicon_bytes.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CatLexicon;
using testing_support::CommandResult;
using testing_support::Coprocess;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTool;
using testing_support::ModelText;
using testing_support::ReadFile;
using testing_support::RunCase;
using testing_support::RunCommand;
using testing_support::RunTool;
using testing_support::TempDir;

// DT and NN; "the" leans to DT (tests/e2e/tag_command_test.cc has its figures).
const std::string kModel = DataPath("tiny.model");
const std::string kUsage = testing_support::kTagUsage;

std::string ProjectPath(const std::string& path) { return DataPath("../../" + path); }

// The held-out sentences' words, one sentence a line.
std::string HeldOutWords() {
  const std::string tagged = ReadFile(DataPath("brown-heldout-20.txt"));
  std::string words;
  size_t start = 0;
  while (start < tagged.size()) {
    const size_t end = std::min(tagged.find_first_of(" \n", start), tagged.size());
    const std::string token = tagged.substr(start, end - start);
    words += token.substr(0, token.rfind('/'));
    if (end < tagged.size()) words += tagged[end];
    start = end + 1;
  }
  return words;
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(TagThreads, WriteWhatOneThreadWrites) {
  TempDir dir;
  const std::string english = ProjectPath("models/en-brown-universal.bin");
  const std::string lexicon = ProjectPath("models/en-brown-universal.lex.bin");
  // "cat" may take no tag: each line with it fails, with its message, among lines that do not.
  const std::string noTags = dir.Write("no-tags.lex.bin", CatLexicon("", 2));
  const std::string heldOut = HeldOutWords();
  std::string huge = "the";
  for (int i = 1; i < 100000; ++i) huge += i % 7 == 0 ? " the" : " cat";
  std::string longSentence;  // too many sequences for -n 100000 at its line
  for (int i = 0; i < 140; ++i) longSentence += "w ";
  // Many batches' worth of lines, failures and warnings among them: the sniffer's at line 1
  // (tagged text) and at the first carriage return, far down.
  const std::string mixed = "the/DT cat/NN\n" + Repeat("the cat\nthe\n\n cat  the \n", 3000) +
                            "the\r\n" + Repeat("cat\nthe the\n", 2000) + "the cat";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    bool messages;  // one thread writes some: the comparison holds them
  };
  const Case cases[] = {
      {"held-out sentences", {english}, Repeat(heldOut, 50), false},
      {"held-out, lexicon, -v 2", {"-v", "2", english, lexicon}, Repeat(heldOut, 10), false},
      {"held-out, -n 3", {"-n", "3", english}, Repeat(heldOut, 10), false},
      {"held-out, json -v 1", {"--format", "json", "-v", "1", english}, Repeat(heldOut, 10),
       false},
      {"empty lines", {kModel}, std::string(200000, '\n') + "the\n" + std::string(1000, '\n'),
       false},
      {"one huge line", {kModel}, "the cat\n" + huge + "\nthe\n", false},
      {"one huge line, -v 1", {"-v", "1", kModel}, huge, false},
      {"failures and warnings", {kModel, noTags}, mixed, true},
      {"failures and warnings, -v 2 -n 2", {"-v", "2", "-n", "2", kModel, noTags}, mixed, true},
      {"failures and warnings, crfpp", {"--format", "crfpp", kModel, noTags}, mixed, true},
      {"failures and warnings, json", {"--format", "json", kModel, noTags}, mixed, true},
      {"too many sequences at line 3001", {"-n", "100000", kModel},
       Repeat("the cat\n", 3000) + longSentence + "\nthe\n", true},
      {"empty input", {kModel}, "", false},
      {"no last newline", {kModel}, "the cat\n\ncat the", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-t", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult one = RunTool("tag", args, c.input);
    EXPECT_EQ(!one.err.empty(), c.messages) << c.name << ": " << one.err.substr(0, 200);
    for (const char* threads : {"2", "3", "8", "16"}) {
      args[1] = threads;
      const std::string name = std::string(c.name) + ", -t " + threads;
      const CommandResult many = RunTool("tag", args, c.input);
      // Not ExpectRun: a difference in megabytes of output is reported by its size.
      EXPECT_EQ(many.out.size(), one.out.size()) << name;
      EXPECT_TRUE(many.out == one.out) << name;
      EXPECT_EQ(many.err, one.err) << name;
      EXPECT_EQ(many.status, one.status) << name;
    }
  }
}

// A text lexicon whose words lack tags of the model, one that gives a word tag id 0 (each
// line with it fails, with its message) and the input's own warnings, over many batches: run
// after run, N threads write one thread's standard error byte for byte.
TEST(TagThreads, LexiconWarningsAndSentenceMessagesInOneThreadsOrder) {
  TempDir dir;
  std::string text = "the\tDT\nbad\t<eps>\n";
  for (int i = 0; i < 50; ++i) text.append("w").append(std::to_string(i)).append("\tFOO\n");
  const std::string lexicon = dir.Write("lexicon.txt", text);
  // Words without tags everywhere, from the last to the first, so that a thread far down
  // meets some before the one that tags the start; "bad" at a few places.
  std::string input = "the/DT cat/NN\n";
  for (int i = 0; i < 20000; ++i) {
    input.append("w").append(std::to_string(49 - i % 50)).append(" the cat\n");
    if (i % 7001 == 7000) input += "the bad\n";
    if (i == 15000) input += "cat\r\n";
  }
  const std::string unexpected =
      "ERROR: unexpected label (-1) from lexicon, please check that it is compatible with "
      "model.\n";
  const std::string err =
      "WARNING: inconsistancy between word/tag lexicon and model, word no 3 has no tags => "
      "treat as unknown word\n"
      "WARNING: lexicon \"" + lexicon + "\" has 50 words without a tag of the model, given "
      "every tag: \"w0\" (FOO), \"w1\" (FOO), \"w2\" (FOO) and 47 more\n"
      "WARNING: standard input looks tagged already (word/tag): give the words alone\n" +
      unexpected + unexpected +
      "WARNING: line 15005 of standard input ends in a carriage return, which stays in its "
      "last token: convert the file with dos2unix or tr -d '\\r'\n";
  const CommandResult one = RunTool("tag", {"-t", "1", kModel, lexicon}, input);
  EXPECT_EQ(one.err, err);
  EXPECT_EQ(one.status, 1);
  for (int run = 0; run < 5; ++run) {
    const std::string name = "-t 4, run " + std::to_string(run + 1);
    const CommandResult many = RunTool("tag", {"-t", "4", kModel, lexicon}, input);
    EXPECT_TRUE(many.out == one.out) << name;
    EXPECT_EQ(many.err, one.err) << name;
    EXPECT_EQ(many.status, one.status) << name;
  }
}

// The peer sends a line, waits for its answer, then sends the next: each line comes out as
// soon as it is tagged, the failed one with its message.
TEST(TagThreads, AnswerEachLineBeforeTheNext) {
  TempDir dir;
  const std::string noTags = dir.Write("no-tags.lex.bin", CatLexicon("", 2));
  Coprocess tagger({kTool, "tag", "-t", "4", "-v", "1", kModel, noTags});
  ASSERT_TRUE(tagger.Write("the\n"));
  EXPECT_EQ(tagger.ReadLine(), "0.924142\tthe/DT/0.924142\n");
  ASSERT_TRUE(tagger.Write("the cat\n"));
  EXPECT_EQ(tagger.ReadLine(), "\n");
  // Half a line, then the rest.
  ASSERT_TRUE(tagger.Write("th"));
  ASSERT_TRUE(tagger.Write("e\n"));
  EXPECT_EQ(tagger.ReadLine(), "0.924142\tthe/DT/0.924142\n");
  ExpectRun(tagger.Finish(), "", "ERROR: no tag allowed for word \"cat\"\n", 1, "co-process");
}

// Non-blocking standard input and output are waited for, as with one thread.
TEST(TagThreads, WaitForNonBlockingStreams) {
  {
    Coprocess tagger({kTool, "tag", "-t", "4", kModel}, {.nonBlockingInput = true});
    ASSERT_TRUE(tagger.Write("the cat\n"));
    EXPECT_EQ(tagger.ReadLine(), "the/DT cat/NN\n");
    // The reader now finds its input empty, and must wait rather than stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(tagger.Write("cat\n"));
    ExpectRun(tagger.Finish(), "cat/DT\n", "", 0, "non-blocking input");
  }
  TempDir dir;
  const std::string input = Repeat("the cat\n", 100000);
  Coprocess tagger({kTool, "tag", "-t", "4", kModel},
                   {.inputFile = dir.Write("input", input), .nonBlockingOutput = true});
  // Not read for a while: the pipe fills, and the writes meet EAGAIN.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ExpectRun(tagger.Finish(), Repeat("the/DT cat/NN\n", 100000), "", 0, "non-blocking output");
}

TEST(TagThreads, RefuseThreadCountsOutOfRange) {
  const std::string wants = "ERROR: -t wants a number of threads from 1 to 256, not ";
  const RunCase cases[] = {
      {"-t 0", {"-t", "0", kModel}, "", "", wants + "\"0\"\n" + kUsage, 2},
      {"-t 257", {"-t", "257", kModel}, "", "", wants + "\"257\"\n" + kUsage, 2},
      {"-t -1", {"-t", "-1", kModel}, "", "", wants + "\"-1\"\n" + kUsage, 2},
      {"-t many", {"--threads=many", kModel}, "", "",
       "ERROR: --threads wants a number of threads from 1 to 256, not \"many\"\n" + kUsage, 2},
      {"-t 256", {"-t", "256", kModel}, "the cat\n", "the/DT cat/NN\n", "", 0},
  };
  for (const RunCase& c : cases) ExpectRun({kTool, "tag"}, c);
}

// Memory runs out while a thread tags line 2: the line before it is written, then the message
// that names it, as with one thread.
TEST(TagThreads, OutOfMemoryNamesTheLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  if (const char* wrapper = std::getenv("RER_UDAROD_TEST_WRAPPER"); wrapper && *wrapper) {
    GTEST_SKIP() << "a checker under the address-space limit runs out first";
  }
  // 8 million tokens: their views alone take 128 MB, more than the limit of 150 MB leaves.
  std::string line = "a";
  for (int i = 1; i < 8000000; ++i) line += " a";
  for (const char* threads : {"1", "2"}) {
    const std::vector<std::string> argv = {
        "/bin/sh", "-c", "ulimit -v 150000 && exec \"$@\"", "sh", kTool, "tag", "-t", threads,
        kModel};
    ExpectRun(RunCommand(argv, "the\n" + line + "\nthe\n"), "the/DT\n",
              "ERROR: out of memory while tagging line 2 of standard input\n", 1,
              std::string("-t ") + threads);
  }
}

// Memory runs out while a thread tags a unit of many lines, or the second sentence of a line
// of raw text: the message names the line one thread names (a CoNLL-U sentence's last), and
// what one thread had written of the unit before comes out too.
TEST(TagThreads, OutOfMemoryInAUnitIsOneThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  if (const char* wrapper = std::getenv("RER_UDAROD_TEST_WRAPPER"); wrapper && *wrapper) {
    GTEST_SKIP() << "a checker under the address-space limit runs out first";
  }
  // 1024 labels: 100,000 tokens need 205 MB of back-pointers, more than the limit of 150 MB
  // leaves, while their text fits.
  std::vector<std::string> labels, weights(1024, "0");
  for (int i = 0; i < 1024; ++i) labels.push_back(std::string(1, 'L') += std::to_string(1000 + i));
  weights[5] = "1";
  TempDir dir;
  const std::string model =
      dir.Write("model.txt", ModelText(labels, {"U00:%x[0,0]"}, {"0 U00:the"}, weights));
  const auto conllu = [](const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
      text += std::to_string(i + 1) + "\t" + words[i] + "\t_\t_\t_\t_\t_\t_\t_\t_\n";
    }
    return text + "\n";
  };
  std::string many = "a";
  for (int i = 1; i < 100000; ++i) many += " a";
  const std::vector<std::string> manyWords(100000, "a");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
  } cases[] = {
      {"CoNLL-U, a sentence of lines 4 to 100004",
       {"--format", "conllu"},
       conllu({"the", "cat"}) + conllu(manyWords) + conllu({"the"}),
       "1\tthe\t_\tL1005\t_\t_\t_\t_\t_\t_\n2\tcat\t_\tL1000\t_\t_\t_\t_\t_\t_\n\n",
       "ERROR: out of memory while tagging line 100004 of standard input\n"},
      {"raw text, the second sentence of line 1",
       {"--raw"},
       "the cat. " + many + "\n\nthe\n",
       "the/L1005 cat/L1000 ./L1000\n",
       "ERROR: out of memory while tagging line 1 of standard input\n"},
  };
  for (const Case& c : cases) {
    for (const char* threads : {"1", "2"}) {
      std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 150000 && exec \"$@\"", "sh",
                                       kTool, "tag", "-t", threads};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      argv.push_back(model);
      ExpectRun(RunCommand(argv, c.input), c.out, c.err, 1,
                std::string(c.name) + ", -t " + threads);
    }
  }
}

}  // namespace
