// The tagger where its surroundings misbehave: closed or non-blocking standard streams, files
// changed under it while it runs, sentences too large for memory. Exact output, messages
// and status.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <thread>
#include <unistd.h>

#include "support/expect_run.h"
#include "support/model_text.h"
#include "support/run_command.h"

namespace {

using testing_support::CommandResult;
using testing_support::Coprocess;
using testing_support::DataPath;
using testing_support::ExpectRun;
using testing_support::kTagger;
using testing_support::kTool;
using testing_support::ModelText;
using testing_support::RunCommand;
using testing_support::RunTagger;
using testing_support::RunTool;
using testing_support::TempDir;

const std::string kModel = DataPath("tiny.model");

TEST(TaggerStreams, AClosedStandardStreamStopsTheCommandBeforeItOpensAnything) {
  const std::string tagger =
      "run rer_udarod with its sentences on standard input and standard output open for the "
      "tags\n";
  const std::string tool =
      "run rer_udarod-tool with standard input, output and error open (/dev/null for one it "
      "does not use)\n";
  struct Case {
    const char* name;
    std::string script;  // $0 the command, $1 the model
    std::string err;
  } cases[] = {
      {"tagger, input closed", "exec \"$0\" \"$1\" <&-",
       "ERROR: standard input is closed: " + tagger},
      {"tagger, output closed", "exec \"$0\" \"$1\" >&-",
       "ERROR: standard output is closed: " + tagger},
      // Nowhere to say it: the status alone tells.
      {"tagger, error closed", "exec \"$0\" \"$1\" 2>&-", ""},
      {"tool, input closed", "exec \"$0\" info \"$1\" <&-",
       "ERROR: standard input is closed: " + tool},
      {"tool, output closed", "exec \"$0\" info \"$1\" >&-",
       "ERROR: standard output is closed: " + tool},
      {"tool, error closed", "exec \"$0\" info \"$1\" 2>&-", ""},
  };
  for (const Case& c : cases) {
    const std::string& command = c.script.find(" info ") != std::string::npos ? kTool : kTagger;
    ExpectRun(RunCommand({"/bin/sh", "-c", c.script, command, kModel}, "the\n"), "", c.err, 1,
              c.name);
  }
}

TEST(TaggerStreams, NonBlockingInputIsWaitedFor) {
  Coprocess tagger({kTagger, kModel}, {.nonBlockingInput = true});
  ASSERT_TRUE(tagger.Write("the cat\n"));
  EXPECT_EQ(tagger.ReadLine(), "the/DT cat/NN\n");
  // The tagger now finds its input empty, and must wait rather than stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tagger.Write("cat\n");
  ExpectRun(tagger.Finish(), "cat/DT\n", "", 0, "non-blocking input");
}

TEST(TaggerStreams, NonBlockingOutputIsWaitedFor) {
  TempDir dir;
  std::string input, expected;
  for (int i = 0; i < 100000; ++i) input += "the cat\n", expected += "the/DT cat/NN\n";
  Coprocess tagger({kTagger, kModel},
                   {.inputFile = dir.Write("input", input), .nonBlockingOutput = true});
  // Not read for a while: the pipe fills, and the tagger's writes meet EAGAIN.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ExpectRun(tagger.Finish(), expected, "", 0, "non-blocking output");
}

// A file mapped by the running tagger and then shrunk in place: the next read of a page the
// file no longer covers ends the tagger with one line naming the file.
TEST(TaggerStreams, AMappedFileShrunkWhileTaggingIsNamed) {
  TempDir dir;
  const std::string model = dir.Path() + "/model.bin";
  const std::string lexicon = dir.Path() + "/lexicon.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, model}).status, 0);
  const std::string text = dir.Write("lexicon.txt", "cat\tNN\n");
  ASSERT_EQ(RunTool("compile-lexicon", {text, model, lexicon}).status, 0);
  struct Case {
    const char* name;
    std::string shrunk;
    std::string err;
  } cases[] = {
      {"model", model,
       "ERROR: crf model \"" + model +
           "\" changed while in use: replace models by renaming a new file over them\n"},
      {"lexicon", lexicon,
       "ERROR: crf lexicon \"" + lexicon +
           "\" changed while in use: replace lexicons by renaming a new file over them\n"},
  };
  for (const Case& c : cases) {
    const std::string saved = testing_support::ReadFile(c.shrunk);
    Coprocess tagger({kTagger, model, lexicon});
    ASSERT_TRUE(tagger.Write("the cat\n")) << c.name;
    EXPECT_EQ(tagger.ReadLine(), "the/DT cat/NN\n") << c.name;
    ASSERT_EQ(truncate(c.shrunk.c_str(), 0), 0) << c.name;
    // Words not seen before, so that their lookups read the mapping.
    tagger.Write("dog bird fish\n");
    ExpectRun(tagger.Finish(), "", c.err, 1, c.name);
    dir.Write(c.shrunk.substr(dir.Path().size() + 1), saved);
  }
}

TEST(TaggerStreams, ABusErrorOutsideTheMappingsKeepsItsDefaultAction) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's SIGBUS handler, there before the tagger's, takes it on";
#endif
  // Valgrind delivers a SIGBUS sent by kill to its guest only now and then.
  if (const char* wrapper = std::getenv("RER_UDAROD_TEST_WRAPPER"); wrapper && *wrapper) {
    GTEST_SKIP() << "a signal sent to a program under " << wrapper;
  }
  TempDir dir;
  const std::string model = dir.Path() + "/model.bin";
  ASSERT_EQ(RunTool("compile-model", {kModel, model}).status, 0);
  Coprocess tagger({kTagger, model});
  ASSERT_TRUE(tagger.Write("the cat\n"));
  EXPECT_EQ(tagger.ReadLine(), "the/DT cat/NN\n");
  ASSERT_EQ(kill(tagger.Pid(), SIGBUS), 0);
  ExpectRun(tagger.Finish(), "", "", 128 + SIGBUS, "SIGBUS sent by kill");
}

TEST(TaggerStreams, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  if (const char* wrapper = std::getenv("RER_UDAROD_TEST_WRAPPER"); wrapper && *wrapper) {
    GTEST_SKIP() << "a checker under the address-space limit runs out first";
  }
  // 8 million tokens: their views alone take 128 MB, more than the limit of 100 MB.
  std::string line = "a";
  for (int i = 1; i < 8000000; ++i) line += " a";
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::string out;
    std::string err;
  } cases[] = {
      {"the tagger", {kTagger, kModel}, "the/DT\n",
       "ERROR: out of memory while tagging line 2 of standard input\n"},
      {"the tool", {kTool, "features"}, "",
       "ERROR: out of memory while running rer_udarod-tool features\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 100000 && exec \"$@\"", "sh"};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    ExpectRun(RunCommand(argv, "the\n" + line + "\nthe\n"), c.out, c.err, 1, c.name);
  }
}

// A line longer than the memory left runs it out while it is read, before it is tagged:
// the message names that line all the same, the first line included.
TEST(TaggerStreams, OutOfMemoryWhileReadingALineNamesIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  if (const char* wrapper = std::getenv("RER_UDAROD_TEST_WRAPPER"); wrapper && *wrapper) {
    GTEST_SKIP() << "a checker under the address-space limit runs out first";
  }
  // 60 MB without a newline: the reader's buffer doubles past the limit of 100 MB.
  const std::string huge(60000000, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::string input;
    std::string out;
    std::string err;
  } cases[] = {
      {"tagger, first line", {kTagger, kModel}, huge, "",
       "ERROR: out of memory while tagging line 1 of standard input\n"},
      {"tagger, second line", {kTagger, kModel}, "the\n" + huge, "the/DT\n",
       "ERROR: out of memory while tagging line 2 of standard input\n"},
      {"tag -t 2, first line", {kTool, "tag", "-t", "2", kModel}, huge, "",
       "ERROR: out of memory while tagging line 1 of standard input\n"},
      {"tag -t 2, third line", {kTool, "tag", "-t", "2", kModel}, "the\ncat\n" + huge,
       "the/DT\ncat/DT\n", "ERROR: out of memory while tagging line 3 of standard input\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v 100000 && exec \"$@\"", "sh"};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    ExpectRun(RunCommand(argv, c.input), c.out, c.err, 1, c.name);
  }
}

TEST(TaggerStreams, ASentenceWhoseBackPointersPassTheLimitIsRefusedAndTheRestTagged) {
  // 1024 labels: back-pointers of 2 bytes, 2048 bytes a token, so that 524,288 tokens reach
  // the limit of 1 GiB exactly and one more passes it.
  std::vector<std::string> labels, weights(1024, "0");
  for (int i = 0; i < 1024; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "L%d", 1000 + i);
    labels.emplace_back(name);
  }
  weights[5] = "1";
  TempDir dir;
  const std::string model =
      dir.Write("model.txt", ModelText(labels, {"U00:%x[0,0]"}, {"0 U00:the"}, weights));
  std::string line = "a";
  for (int i = 1; i < 524289; ++i) line += " a";
  ExpectRun(RunTagger({model}, "the\n" + line + "\nthe\n"), "the/L1005\n\nthe/L1005\n",
            "ERROR: line 2 of standard input has 524289 tokens: with the model's 1024 labels its "
            "back-pointers need 1073743872 bytes, more than the limit of 1073741824: split it "
            "into shorter sentences\n",
            1, "one token past the limit");
}

}  // namespace
