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
using testing_support::RunTool;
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

// Raw text: the JSON a sentence of Annotate's would have in `tag --raw --format json`, for a
// paragraph given alone (as the command's only line) and text of well-formed UTF-8 without
// control characters.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Characters(std::string_view text, size_t byte) {
  size_t count = 0;
  for (size_t k = 0; k < byte; ++k) count += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
  return std::to_string(count);
}

std::string SentenceJson(std::string_view text, const rer_udarod::TextSentence& sentence,
                         const std::vector<std::string>& labels) {
  auto span = [&](size_t begin, size_t end) { return Quoted(text.substr(begin, end - begin)); };
  std::string out = "{\"line\":" + std::to_string(sentence.line) +
                    ",\"text\":" + span(sentence.begin, sentence.end) + ",\"tokens\":[";
  std::string words, tags;
  for (const rer_udarod::TextToken& token : sentence.tokens) {
    if (out.back() != '[') out += ',';
    out += "{\"form\":" + span(token.begin, token.end) + ",\"start\":" +
           Characters(text, token.begin) + ",\"end\":" + Characters(text, token.end) +
           ",\"start_byte\":" + std::to_string(token.begin) + ",\"end_byte\":" +
           std::to_string(token.end) + ",\"space_after\":" +
           (token.spaceAfter ? "true" : "false") + ",\"words\":[";
    for (size_t w = token.firstWord; w < token.firstWord + token.wordCount; ++w) {
      const rer_udarod::TextWord& word = sentence.words[w];
      if (w > token.firstWord) out += ',';
      out += span(word.begin, word.end);
      if (!words.empty()) words += ',';
      words += span(word.begin, word.end);
      if (!tags.empty()) tags += ',';
      tags += Quoted(labels[static_cast<size_t>(word.label)]);
    }
    out += "]}";
  }
  return out + "],\"words\":[" + words + "],\"tags\":[" + tags + "]}\n";
}

// Each EWT test sentence's text as a paragraph.
std::vector<std::string> EwtParagraphs() {
  std::vector<std::string> paragraphs;
  const std::string conllu = ReadFile(DataPath("ewt-test-20.conllu"));
  const std::string mark = "# text = ";
  for (size_t at = conllu.find(mark); at != std::string::npos; at = conllu.find(mark, at)) {
    at += mark.size();
    paragraphs.push_back(conllu.substr(at, conllu.find('\n', at) - at));
  }
  return paragraphs;
}

const std::string kEwt = DataPath("../../models/en-ewt-upos.bin");
const std::string kEwtLexicon = DataPath("../../models/en-ewt-upos.lex.bin");

TEST(LibraryText, AnnotatesAsTagRawWritesJson) {
  const rer_udarod::Model model = rer_udarod::Model::Open(kEwt, kEwtLexicon);
  rer_udarod::Tagger tagger(model);
  const std::vector<std::string> paragraphs = EwtParagraphs();
  ASSERT_FALSE(paragraphs.empty());
  std::string whole;
  std::vector<rer_udarod::TextSentence> alone;  // each paragraph's, moved to `whole`
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    const std::string& paragraph = paragraphs[p];
    const auto sentences = tagger.Annotate(paragraph);
    std::string json;
    for (const auto& sentence : sentences) {
      EXPECT_TRUE(sentence.tagged && sentence.error.empty()) << sentence.error;
      json += SentenceJson(paragraph, sentence, model.labels());
    }
    const auto ran =
        RunTool("tag", {"--raw", "--format", "json", kEwt, kEwtLexicon}, paragraph + "\n");
    EXPECT_EQ(json, ran.out) << paragraph;
    EXPECT_EQ(ran.err, "");
    // Tokenize cuts the same sentences.
    const auto cut = tagger.Tokenize(paragraph);
    ASSERT_EQ(cut.size(), sentences.size());
    for (size_t k = 0; k < cut.size(); ++k) {
      EXPECT_EQ(cut[k].tokens.size(), sentences[k].tokens.size());
      EXPECT_EQ(cut[k].words.size(), sentences[k].words.size());
      EXPECT_FALSE(cut[k].tagged);
    }
    const size_t offset = whole.size();
    for (auto sentence : sentences) {
      sentence.line = 2 * p + 1;
      sentence.begin += offset;
      sentence.end += offset;
      for (auto& token : sentence.tokens) token.begin += offset, token.end += offset;
      for (auto& word : sentence.words) word.begin += offset, word.end += offset;
      alone.push_back(sentence);
    }
    whole += paragraph + (p % 2 == 0 ? "\n\n" : "\n \t\r\n");
  }
  // One text of them all, a blank line between paragraphs: the same spans, into it.
  const auto together = tagger.Annotate(whole);
  ASSERT_EQ(together.size(), alone.size());
  for (size_t k = 0; k < together.size(); ++k) {
    const auto& a = together[k];
    const auto& b = alone[k];
    EXPECT_EQ(a.line, b.line) << k;
    EXPECT_EQ(a.paragraphStart, b.paragraphStart) << k;
    EXPECT_EQ(std::make_pair(a.begin, a.end), std::make_pair(b.begin, b.end)) << k;
    ASSERT_EQ(a.words.size(), b.words.size()) << k;
    for (size_t w = 0; w < a.words.size(); ++w) {
      EXPECT_EQ(a.words[w].begin, b.words[w].begin) << k;
      EXPECT_EQ(a.words[w].label, b.words[w].label) << k;
    }
  }
}

TEST(LibraryText, CutsParagraphsTokensAndWords) {
  using Spans = std::vector<std::pair<size_t, size_t>>;
  const struct {
    const char* name;
    std::string text;
    rer_udarod::Tokenization tokenization;
    std::vector<Spans> sentences;  // each sentence's word spans
    std::vector<size_t> lines;
  } cases[] = {
      {"empty", "", rer_udarod::Tokenization::kUd, {}, {}},
      {"white space and blank lines", "  \n\t\r\n\n ", rer_udarod::Tokenization::kUd, {}, {}},
      {"a line end inside a paragraph is a space", "I can't\nsee.", rer_udarod::Tokenization::kUd,
       {{{0, 1}, {2, 4}, {4, 7}, {8, 11}, {11, 12}}}, {1}},
      {"Brown keeps the contraction whole", "I can't\nsee.", rer_udarod::Tokenization::kBrown,
       {{{0, 1}, {2, 7}, {8, 11}, {11, 12}}}, {1}},
      {"neutral keeps the contraction and the hyphenated word whole", "Don't e-mail",
       rer_udarod::Tokenization::kNeutral, {{{0, 5}, {6, 12}}}, {1}},
      {"French cuts the elision", "L'homme", rer_udarod::Tokenization::kFrench,
       {{{0, 2}, {2, 7}}}, {1}},
      {"Welsh cuts the clitic", "i'r", rer_udarod::Tokenization::kWelsh, {{{0, 1}, {1, 3}}}, {1}},
      {"a blank line ends a paragraph", "\nHi.\n\r\n\nYo", rer_udarod::Tokenization::kUd,
       {{{1, 3}, {3, 4}}, {{8, 10}}}, {2, 5}},
      {"a NUL and a byte that is not UTF-8 stay in their tokens",
       std::string("a\0b \xff!", 6), rer_udarod::Tokenization::kUd,
       {{{0, 3}, {4, 5}, {5, 6}}}, {1}},
  };
  const rer_udarod::Model model = rer_udarod::Model::Open(kEwt);
  rer_udarod::Tagger tagger(model);
  for (const auto& c : cases) {
    const auto sentences = rer_udarod::Tokenize(c.text, c.tokenization);
    std::vector<Spans> got;
    std::vector<size_t> lines;
    for (const auto& sentence : sentences) {
      got.emplace_back();
      for (const auto& word : sentence.words) got.back().emplace_back(word.begin, word.end);
      lines.push_back(sentence.line);
      EXPECT_EQ(sentence.begin, sentence.tokens.front().begin) << c.name;
      EXPECT_EQ(sentence.end, sentence.tokens.back().end) << c.name;
    }
    EXPECT_EQ(got, c.sentences) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(tagger.Tokenize(c.text, c.tokenization).size(), sentences.size()) << c.name;
  }
  // "can't" is one token of two words, with no space after "I"'s neighbour "ca".
  const auto cut = rer_udarod::Tokenize("I can't.");
  ASSERT_EQ(cut.size(), 1u);
  ASSERT_EQ(cut[0].tokens.size(), 3u);
  EXPECT_EQ(cut[0].tokens[1].firstWord, 1u);
  EXPECT_EQ(cut[0].tokens[1].wordCount, 2u);
  EXPECT_FALSE(cut[0].tokens[1].spaceAfter);
  EXPECT_TRUE(cut[0].tokens[2].spaceAfter);
}

// A model opened from a folder whose catalogue gives its language cuts as that language's
// treebanks; one in no catalogue, or from memory, by its tags.
TEST(LibraryText, ByTheModelsCatalogueLanguage) {
  TempDir models;
  const std::string tiny = ReadFile(kModel);
  models.Write("catalogue.tsv", "fr_x-upos\t-\tFrench\tUPOS\t90%\tCC0\tus\n"
                                "tr_x-upos\t-\tTurkish\tUPOS\t90%\tCC0\tus\n"
                                "cy_x-upos\t-\tWelsh\tUPOS\t90%\tCC0\tus\n");
  const struct {
    const char* name;
    std::string path;
    size_t tokens;  // of "L'homme don't i'r a'r"
    size_t words;
  } cases[] = {
      {"French", models.Write("fr_x-upos.bin", tiny), 5, 5},
      {"Welsh", models.Write("cy_x-upos.bin", tiny), 6, 6},
      {"Turkish", models.Write("tr_x-upos.bin", tiny), 4, 4},
      {"in no catalogue", models.Write("xx.bin", tiny), 4, 5},
  };
  for (const auto& c : cases) {
    rer_udarod::Tagger tagger(rer_udarod::Model::Open(c.path));
    const auto sentences = tagger.Annotate("L'homme don't i'r a'r");
    ASSERT_EQ(sentences.size(), 1u) << c.name;
    EXPECT_EQ(sentences[0].tokens.size(), c.tokens) << c.name;
    EXPECT_EQ(sentences[0].words.size(), c.words) << c.name;
  }
  rer_udarod::Tagger memory(rer_udarod::Model::FromMemory(tiny.data(), tiny.size()));
  EXPECT_EQ(memory.Tokenize("L'homme don't")[0].words.size(), 3u);
}

TEST(LibraryText, ByTheModelsTagsAndWithProbabilities) {
  // The Brown model cuts as Brown unless told otherwise.
  rer_udarod::Tagger brown(rer_udarod::Model::Open(kShipped));
  EXPECT_EQ(brown.Tokenize("I can't.")[0].words.size(), 3u);
  EXPECT_EQ(brown.Tokenize("I can't.", rer_udarod::Tokenization::kUd)[0].words.size(), 4u);
  EXPECT_EQ(brown.Tokenize("Ankara'ya.", rer_udarod::Tokenization::kNeutral)[0].words.size(), 2u);

  rer_udarod::Tagger tagger(rer_udarod::Model::Open(kEwt, kEwtLexicon));
  const std::string text = "The cat sat. It slept on the mat.";
  const auto sentences = tagger.Annotate(text, true);
  const auto plain = tagger.Annotate(text);
  ASSERT_EQ(sentences.size(), 2u);
  for (size_t k = 0; k < sentences.size(); ++k) {
    std::vector<std::string_view> words;
    for (const auto& word : sentences[k].words) {
      words.push_back(std::string_view(text).substr(word.begin, word.end - word.begin));
    }
    const rer_udarod::Confidence c = tagger.Probabilities(words);
    EXPECT_DOUBLE_EQ(sentences[k].probability, c.probability);
    const size_t labels = tagger.model().labels().size();
    for (size_t w = 0; w < words.size(); ++w) {
      EXPECT_EQ(sentences[k].words[w].label, c.labels[w]);
      EXPECT_EQ(plain[k].words[w].label, c.labels[w]);
      EXPECT_DOUBLE_EQ(sentences[k].words[w].probability,
                       c.marginals[w * labels + static_cast<size_t>(c.labels[w])]);
      EXPECT_EQ(plain[k].words[w].probability, 0.0);
    }
  }
}

}  // namespace
