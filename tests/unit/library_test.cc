// The public C++ interface: models by path and from memory, tags, probabilities, and errors
// as values with the commands' texts, never on standard error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/file_descriptor.h"
#include "rer_udarod/rer_udarod.hpp"
#include "support/lexicon_bytes.h"
#include "support/run_command.h"

namespace {

using testing_support::CatLexicon;
using testing_support::DataPath;
using testing_support::ReadFile;
using testing_support::RunTagger;
using testing_support::TempDir;

// Two labels, DT and NN: "the" leans to DT, DT then NN is the favourite pair.
const std::string kModel = DataPath("tiny.model");
const std::string kShipped = DataPath("../../models/en-brown-universal.bin");
const std::string kShippedLexicon = DataPath("../../models/en-brown-universal.lex.bin");

// What `call` writes to standard error (descriptor 2) while it runs.
std::string StandardErrorOf(const std::function<void()>& call) {
  TempDir dir;
  const std::string path = dir.Path() + "/stderr";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int saved = dup(2);
  dup2(file, 2);
  call();
  dup2(saved, 2);
  close(saved);
  close(file);
  return ReadFile(path);
}

TEST(Library, TagsAsTheTaggerDoes) {
  const rer_udarod::Model model = rer_udarod::Model::Open(kShipped, kShippedLexicon);
  rer_udarod::Tagger tagger(model);
  const std::vector<std::string_view> words = {"The", "cat", "sat", "on", "the", "mat", "."};
  const std::vector<std::string> expected = {"DET", "NOUN", "VERB", "ADP", "DET", "NOUN", "."};
  EXPECT_EQ(tagger.TagNames(words), expected);
  EXPECT_EQ(rer_udarod::Tag(model, words), expected);
  const std::vector<int> ids = tagger.Tag(words);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(model.labels()[ids[i]], expected[i]);
  EXPECT_TRUE(tagger.Tag({}).empty());

  // The same model from the caller's memory, in either form.
  for (const std::string& path : {kShipped, kModel}) {
    const std::string bytes = ReadFile(path);
    const rer_udarod::Model fromMemory = rer_udarod::Model::FromMemory(bytes.data(), bytes.size());
    const rer_udarod::Model fromFile = rer_udarod::Model::Open(path);
    EXPECT_EQ(fromMemory.labels(), fromFile.labels()) << path;
    EXPECT_EQ(rer_udarod::Tagger(fromMemory).Tag(words), rer_udarod::Tagger(fromFile).Tag(words))
        << path;
  }
}

TEST(Library, GivesProbabilities) {
  rer_udarod::Tagger tagger(rer_udarod::Model::Open(kModel));
  // Worked out by enumerating the four labellings of "the cat".
  const rer_udarod::Confidence c = tagger.Probabilities({"the", "cat"}, true, 3);
  EXPECT_EQ(c.labels, (std::vector<int>{0, 1}));
  EXPECT_NEAR(c.probability, 0.7152384456000802, 1e-12);
  ASSERT_EQ(c.marginals.size(), 4u);
  EXPECT_NEAR(c.marginals[0], 0.978360, 1e-6);
  EXPECT_NEAR(c.marginals[3], 0.732059, 1e-6);
  ASSERT_EQ(c.best.size(), 3u);
  EXPECT_EQ(c.best[1].labels, (std::vector<int>{0, 0}));
  EXPECT_NEAR(c.best[2].probability, 0.016820795990069682, 1e-12);
}

TEST(Library, ErrorsAreValuesWithTheCommandsTexts) {
  TempDir dir;
  const std::string absent = dir.Path() + "/absent.model";
  const std::string garbled = dir.Write("garbled.bin", std::string("\xb5\x0a\x2a\x13", 4) + "xx");
  const std::string noTags = dir.Write("no-tags.lex.bin", CatLexicon("", 2));
  struct Case {
    const char* name;
    std::string model;
    std::string lexicon;
  };
  const Case cases[] = {
      {"a missing model", absent, ""},
      {"a garbled binary model", garbled, ""},
      {"a lexicon for a model", kShippedLexicon, ""},
      {"a missing lexicon", kModel, absent},
      {"a lexicon of another model", kModel, kShippedLexicon},
  };
  for (const Case& c : cases) {
    std::string message;
    const std::string err = StandardErrorOf([&] {
      try {
        rer_udarod::Model::Open(c.model, c.lexicon);
      } catch (const rer_udarod::Error& e) {
        message = e.what();
      }
    });
    EXPECT_EQ(err, "") << c.name;
    std::vector<std::string> paths = {c.model};
    if (!c.lexicon.empty()) paths.push_back(c.lexicon);
    EXPECT_EQ(message + "\n", RunTagger(paths, "").err) << c.name;
  }

  // A sentence the lexicon cannot tag, and a model whose cost-factor gives no probabilities.
  rer_udarod::Tagger tagger(rer_udarod::Model::Open(kModel, noTags));
  std::string message;
  EXPECT_EQ(StandardErrorOf([&] {
              try {
                tagger.Tag({"the", "cat"});
              } catch (const rer_udarod::Error& e) {
                message = e.what();
              }
            }),
            "");
  EXPECT_EQ(message, "ERROR: no tag allowed for word \"cat\"");
  EXPECT_EQ(tagger.TagNames({"the"}), std::vector<std::string>{"DT"});
  std::string text = ReadFile(kModel);
  text.replace(text.find("cost-factor: 1"), 14, "cost-factor: 0");
  const std::string zero = dir.Write("zero.model", text);
  rer_udarod::Tagger flat(rer_udarod::Model::Open(zero));
  EXPECT_THROW(flat.Probabilities({"the"}), rer_udarod::Error);
}

TEST(Library, MovedFromObjectsAndBadArgumentsThrow) {
  rer_udarod::Model model = rer_udarod::Model::Open(kModel);
  rer_udarod::Tagger tagger(model);
  rer_udarod::Tagger moved(std::move(tagger));
  EXPECT_EQ(moved.TagNames({"the"}), std::vector<std::string>{"DT"});
  const std::string movedTagger =
      "ERROR: this Tagger was moved from and holds no model: use the object it was moved to";
  const std::string movedModel =
      "ERROR: this Model was moved from and holds no model: use the object it was moved to";
  const rer_udarod::Model kept = std::move(model);
  const std::string nul("a\0b", 3);
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { tagger.Tag({"the"}); }, movedTagger},
      {[&] { tagger.TagNames({"the"}); }, movedTagger},
      {[&] { tagger.Probabilities({"the"}); }, movedTagger},
      {[&] { rer_udarod::Tagger{model}; }, movedModel},
      {[&] { rer_udarod::Tag(model, {"the"}); }, movedModel},
      {[&] { rer_udarod::Model::Open(kModel + nul); },
       "ERROR: the model path \"" + kModel + "a\\0b\" holds a NUL byte, which no file name can"},
      {[&] { rer_udarod::Model::Open(kModel, nul); },
       "ERROR: the lexicon path \"a\\0b\" holds a NUL byte, which no file name can"},
      {[&] { rer_udarod::Model::FromMemory(nullptr, 100); },
       "ERROR: the model from memory is a null pointer with a size of 100 bytes"},
  };
  for (const auto& [call, expected] : cases) {
    std::string message;
    try {
      call();
    } catch (const rer_udarod::Error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, expected);
  }
  EXPECT_TRUE(model.labels().empty());
  EXPECT_TRUE(model.warnings().empty());
  EXPECT_EQ(kept.labels().size(), 2u);
  tagger = rer_udarod::Tagger(kept);  // a moved-from Tagger takes a new state
  EXPECT_EQ(tagger.TagNames({"the"}), std::vector<std::string>{"DT"});
}

sigjmp_buf programJump;
volatile sig_atomic_t programFaults = 0;

void ProgramsBusHandler(int) {
  programFaults = programFaults + 1;
  siglongjmp(programJump, 1);
}

// What the child process of FileCutShortThrowsAndOtherBusErrorsGoOn checks: a message on
// standard error for each check that fails.
int CutShortChecks() {
  // The program's own handler, there before the library's.
  struct sigaction mine {};
  mine.sa_handler = ProgramsBusHandler;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGBUS, &mine, nullptr);
  TempDir dir;
  int failures = 0;
  const auto expect = [&failures](bool holds, const char* what) {
    if (!holds) std::cerr << "failed: " << what << "\n";
    failures += !holds;
  };
  const std::vector<std::string_view> words = {"The", "jury", "said", "it", "did", "find", "."};
  for (const bool cutModel : {true, false}) {
    const std::string modelPath = dir.Write("m.bin", ReadFile(kShipped));
    const std::string lexiconPath = dir.Write("l.bin", ReadFile(kShippedLexicon));
    const std::string& cut = cutModel ? modelPath : lexiconPath;
    const rer_udarod::Model model = rer_udarod::Model::Open(modelPath, lexiconPath);
    rer_udarod::Tagger tagger(model);
    expect(tagger.TagNames(words).size() == words.size(), "tags before the cut");
    const uint64_t cutsBefore = tarsel::Mapping::RecoveredCuts();
    expect(truncate(cut.c_str(), 100) == 0, "truncates");
    const std::string kind = cutModel ? "model" : "lexicon";
    const std::string expected = "ERROR: crf " + kind + " \"" + cut +
                                 "\" changed while in use: replace " + kind +
                                 "s by renaming a new file over them";
    // Every call from then on, whichever reads the lost pages first.
    const std::vector<std::function<void()>> calls = {
        [&] { tagger.Tag({"zebra", "quagga", "the"}); },
        [&] { tagger.Tag({"the"}); },
        [&] { tagger.Probabilities({"The", "okapi"}); },
        [&] { rer_udarod::Tagger(model).Tag({"a"}); },
    };
    for (const auto& call : calls) {
      std::string message;
      try {
        call();
      } catch (const rer_udarod::FileChanged& e) {
        message = e.what();
      } catch (const rer_udarod::Error& e) {
        message = std::string("not FileChanged: ") + e.what();
      }
      expect(message == expected, message.c_str());
    }
    // What a command run inside the library is failed by once its mappings are gone.
    expect(tarsel::Mapping::RecoveredCuts() > cutsBefore, "the cut is counted");
    expect(tarsel::Mapping::LastCutLine() == expected, "the last cut's line is kept");
    expect(programFaults == 0, "the library's faults stay the library's");
  }
  // A fault outside the library's mappings goes on to the program's handler.
  const std::string other = dir.Write("other", std::string(8192, 'x'));
  const int fd = open(other.c_str(), O_RDONLY);
  auto* bytes = static_cast<volatile const char*>(mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0));
  expect(ftruncate(open(other.c_str(), O_WRONLY), 0) == 0, "truncates the other file");
  if (sigsetjmp(programJump, 1) == 0) {
    const char byte = bytes[4096];
    (void)byte;
  }
  expect(programFaults == 1, "the program's handler has its own fault");
  return failures;
}

TEST(Library, FileCutShortThrowsAndOtherBusErrorsGoOn) {
  // In a process of its own, where the library installs its handler afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CutShortChecks()), testing::ExitedWithCode(0), "^$");
}

// A model in memory is refused as the same bytes in a file are, with one line: an empty
// one as empty, before any warning about what its (absent) header says.
TEST(Library, ModelsFromMemoryThatTaggingCannotUse) {
  std::string twice = ReadFile(kModel);
  twice.replace(twice.find("NN\n"), 3, "NN\nDT\n");
  const std::string conllu = "1\tThe\tthe\tDET\tDT\t_\t0\troot\t_\t_\n\n";
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "ERROR: crf model \"<memory>\" is empty"},
      {"a label twice", twice,
       "ERROR: crf model \"<memory>\": its 3 label lines name only 2 distinct labels"},
      {"CoNLL-U", conllu, "ERROR: \"<memory>\" is CoNLL-U, not a model"},
  };
  for (const auto& c : cases) {
    std::string message;
    const std::string err = StandardErrorOf([&] {
      try {
        rer_udarod::Model::FromMemory(c.bytes.data(), c.bytes.size());
      } catch (const rer_udarod::Error& e) {
        message = e.what();
      }
    });
    EXPECT_EQ(err, "") << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
}

}  // namespace
