#include "decoding/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <random>

#include "common/feature_rows.h"
#include "support/model_text.h"
#include "support/reference_scorer.h"
#include "support/run_command.h"

namespace tarsel {
namespace {

using testing_support::DataPath;
using testing_support::ModelText;
using testing_support::TempDir;

// A lexicon that gives fixed lists for some words and every tag of `n` labels to the rest.
class FixedLexicon : public Lexicon {
 public:
  FixedLexicon(std::map<std::string, std::vector<int>> lists, int n) : lists_(std::move(lists)), n_(n) {}
  bool GetTagsForWord(const std::string& word, std::vector<int>& tags) const override {
    ++calls;
    auto it = lists_.find(word);
    if (it != lists_.end()) {
      tags = it->second;
      return true;
    }
    tags.clear();
    for (int i = 1; i <= n_; ++i) tags.push_back(i);
    return false;
  }
  mutable int calls = 0;

 private:
  std::map<std::string, std::vector<int>> lists_;
  int n_;
};

struct Decoded {
  std::vector<std::string> tags;
  std::string err;
};

// The tagger's search over `words`: their tags, or `tags` as they were when it gives up.
Decoded Decode(const Decoder& decoder, const std::vector<std::string>& words,
               const Lexicon* lexicon, std::vector<std::string> tags = {}) {
  const std::vector<std::string_view> tokens(words.begin(), words.end());
  std::vector<int> labels = {7};
  DecoderState state;
  const Status status = decoder.DecodeTokens(tokens, lexicon, labels, state);
  if (status.Ok()) {
    tags.clear();
    for (int label : labels) tags.push_back(decoder.TaggingModel().Labels()[label]);
  } else {
    EXPECT_TRUE(labels.empty());
  }
  return {tags, status.Text()};
}

// Loads `path`, which must load without a message.
std::unique_ptr<Decoder> Loaded(const std::string& path) {
  auto decoder = std::make_unique<Decoder>();
  const Status status = decoder->Load(path);
  EXPECT_TRUE(status.Ok());
  EXPECT_EQ(status.Text(), "");
  return decoder;
}

TEST(Decoder, TagSetHoldsEpsAndEveryLabel) {
  const auto decoder = Loaded(DataPath("tiny.model"));
  EXPECT_EQ(decoder->Tagset().size(), 3u);
  EXPECT_EQ(decoder->Tagset().GetId("<eps>"), 0);
  EXPECT_EQ(decoder->Tagset().GetId("DT"), 1);
  EXPECT_EQ(decoder->Tagset().GetString(2), "NN");
  // Before a load, "<eps>" alone.
  EXPECT_EQ(Decoder().Tagset().size(), 1u);
}

TEST(Decoder, UnopenableModelGivesATagSetOfEpsAlone) {
  Decoder decoder;
  const Status status = decoder.Load("/nonexistent/model");
  EXPECT_EQ(status.Text(),
            "ERROR: crf model \"/nonexistent/model\": No such file or directory\n"
            "ERROR: could not open crf model \"/nonexistent/model\"\n");
  EXPECT_EQ(decoder.Tagset().size(), 1u);
  EXPECT_FALSE(status.Ok());
}

// Exhaustive search over every labelling, for comparison with the Viterbi search.
std::vector<int> BestByEnumeration(const BinaryModel& model, const reference::FeatureMatrix& matrix,
                                   const std::vector<std::vector<int>>& allowed) {
  const size_t n = matrix.size();
  std::vector<std::vector<double>> e(n);
  for (size_t t = 0; t < n; ++t) {
    reference::Emissions(model, matrix, reference::CliqueAt(model, t, n), e[t]);
  }
  std::vector<size_t> pick(n, 0);
  std::vector<int> best;
  double bestScore = 0;
  for (;;) {
    double score = 0;
    for (size_t t = 0; t < n; ++t) {
      int c = allowed[t][pick[t]] - 1;
      score += e[t][c];
      if (t > 0) score += reference::Transition(model, allowed[t - 1][pick[t - 1]] - 1, c);
    }
    if (best.empty() || score > bestScore + 1e-9) {
      bestScore = score;
      best.clear();
      for (size_t t = 0; t < n; ++t) best.push_back(allowed[t][pick[t]] - 1);
    }
    size_t t = 0;
    while (t < n && ++pick[t] == allowed[t].size()) pick[t++] = 0;
    if (t == n) break;
  }
  return best;
}

TEST(Decoder, FindsTheBestLabellingWithAndWithoutALexicon) {
  // Three labels, random weights for every feature the vocabulary yields.
  const std::vector<std::string> vocabulary = {"a", "b", "c", "d"};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> weight(-2.0, 2.0);
  std::vector<std::string> features = {"0 B"};
  int next = 9;
  for (const std::string& w : vocabulary) {
    features.push_back(std::to_string(next) + " U00:" + w);
    next += 3;
    features.push_back(std::to_string(next) + " U01:" + w);
    next += 3;
  }
  features.push_back(std::to_string(next) + " U01:_B-1");
  next += 3;
  std::vector<std::string> weights;
  for (int i = 0; i < next; ++i) weights.push_back(std::to_string(weight(random)));
  TempDir dir;
  std::string path = dir.Write("model", ModelText({"X", "Y", "Z"}, {"U00:%x[0,0]", "U01:%x[-1,0]", "B"},
                                                  features, weights));
  const auto loaded = Loaded(path);
  const Decoder& decoder = *loaded;
  FixedLexicon lexicon({{"a", {3, 1}}, {"c", {2}}}, 3);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> words(1 + random() % 5);
    for (std::string& w : words) w = vocabulary[random() % vocabulary.size()];
    reference::FeatureMatrix matrix;
    reference::BuildFeatureMatrix(words, matrix);
    for (const Lexicon* lex : {static_cast<const Lexicon*>(nullptr), static_cast<const Lexicon*>(&lexicon)}) {
      std::vector<std::vector<int>> allowed;
      for (const std::string& w : words) {
        std::vector<int> ids;
        if (lex != nullptr) {
          lex->GetTagsForWord(w, ids);
        } else {
          ids = {1, 2, 3};
        }
        allowed.push_back(ids);
      }
      std::vector<int> best = BestByEnumeration(decoder.TaggingModel(), matrix, allowed);
      std::vector<std::string> expected;
      for (int c : best) expected.push_back(decoder.TaggingModel().Labels()[c]);
      Decoded d = Decode(decoder, words, lex);
      EXPECT_EQ(d.tags, expected) << testing::PrintToString(words) << (lex ? " with lexicon" : "");
      EXPECT_EQ(d.err, "");
      std::vector<std::string> tags;
      EXPECT_TRUE(reference::Decode(decoder, matrix, lex, 0, tags).Ok());
      EXPECT_EQ(tags, expected) << "the reference, " << testing::PrintToString(words);
    }
  }
}

class TieModel : public testing::Test {
 protected:
  // Every score is 0: all labellings tie, so only the tie-breaking rules decide.
  void SetUp() override {
    path = dir.Write("model", ModelText({"A", "B", "C"}, {"U00:%x[0,0]", "B"}, {"0 B"},
                                        std::vector<std::string>(9, "0")));
    decoder = Loaded(path);
  }
  TempDir dir;
  std::string path;
  std::unique_ptr<Decoder> decoder;
};

TEST_F(TieModel, EarliestCandidateWinsAmongEqualScores) {
  EXPECT_EQ(Decode(*decoder, {"x"}, nullptr).tags, (std::vector<std::string>{"A"}));
  EXPECT_EQ(Decode(*decoder, {"x", "y"}, nullptr).tags, (std::vector<std::string>{"A", "A"}));
  // List order, not label order, decides among equal final scores and predecessors.
  FixedLexicon lexicon({{"x", {3, 1}}, {"y", {2, 3}}}, 3);
  EXPECT_EQ(Decode(*decoder, {"x"}, &lexicon).tags, (std::vector<std::string>{"C"}));
  EXPECT_EQ(Decode(*decoder, {"x", "y"}, &lexicon).tags, (std::vector<std::string>{"C", "B"}));
  FixedLexicon single({{"x", {2}}}, 3);
  EXPECT_EQ(Decode(*decoder, {"x"}, &single).tags, (std::vector<std::string>{"B"}));
}

TEST_F(TieModel, GivesUpOnTagIdsOutsideTheModel) {
  const std::string unexpected = ") from lexicon, please check that it is compatible with model.\n";
  struct Case {
    const char* name;
    std::map<std::string, std::vector<int>> lists;
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {"tag id 0 on a one-token sentence", {{"x", {0}}}, {"x"}, "ERROR: unexpected label (-1" + unexpected},
      {"an id above N at the current position", {{"y", {1, 4}}}, {"x", "y"}, "ERROR: unexpected label (3" + unexpected},
      {"an id of the previous position, checked when first used", {{"x", {2, 0}}}, {"x", "y"},
       "ERROR: unexpected label (-1" + unexpected},
  };
  for (const Case& c : cases) {
    FixedLexicon lexicon(c.lists, 3);
    Decoded d = Decode(*decoder, c.words, &lexicon, {"kept"});
    EXPECT_EQ(d.err, c.err) << c.name;
    EXPECT_EQ(d.tags, (std::vector<std::string>{"kept"})) << c.name;
    // The reference's search gives up where the tagger's does.
    reference::FeatureMatrix matrix;
    reference::BuildFeatureMatrix(c.words, matrix);
    std::vector<std::string> tags = {"kept"};
    EXPECT_EQ(reference::Decode(*decoder, matrix, &lexicon, 0, tags).Text(), c.err) << c.name;
    EXPECT_EQ(tags, (std::vector<std::string>{"kept"})) << c.name;
  }
}

TEST_F(TieModel, GivesUpOnAPositionThatAllowsNoTag) {
  // The lexicon is not asked for the positions after the one that stops the search.
  FixedLexicon lexicon({{"y", {}}}, 3);
  Decoded d = Decode(*decoder, {"x", "y", "z"}, &lexicon);
  EXPECT_EQ(d.err, "ERROR: no tag allowed for word \"y\"\n");
  EXPECT_TRUE(d.tags.empty());
  EXPECT_EQ(lexicon.calls, 2);
}

TEST_F(TieModel, AnEpsTokenIsAWordTheLexiconRestricts) {
  // The lexicon is asked for "<eps>" as for any word: its list narrows the token, and
  // without one the token may take every label.
  FixedLexicon lexicon({{"<eps>", {2}}, {"x", {3}}}, 3);
  Decoded d = Decode(*decoder, {"<eps>", "x", "<eps>"}, &lexicon);
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.tags, (std::vector<std::string>{"B", "C", "B"}));
  EXPECT_EQ(lexicon.calls, 3);
  FixedLexicon without({{"x", {3}}}, 3);
  d = Decode(*decoder, {"<eps>", "x", "<eps>"}, &without);
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.tags, (std::vector<std::string>{"A", "C", "A"}));
}

TEST_F(TieModel, BackPointersPastTheLimitRefuseTheSentence) {
  // Three labels: one byte each, three bytes a token.
  const size_t most = Decoder::kMaxBackPointerBytes / 3;
  const std::string advice =
      ", more than the limit of 1073741824: split it into shorter sentences\n";
  struct Case {
    size_t tokens;
    size_t line;
    bool fits;
    std::string err;
  } cases[] = {
      {most, 0, true, ""},
      {most + 1, 0, false,
       "ERROR: a sentence has 357913942 tokens: with the model's 3 labels its back-pointers need "
       "1073741826 bytes" + advice},
      {most + 1, 7, false,
       "ERROR: line 7 of standard input has 357913942 tokens: with the model's 3 labels its "
       "back-pointers need 1073741826 bytes" + advice},
      {SIZE_MAX, 0, false,
       "ERROR: a sentence has 18446744073709551615 tokens: with the model's 3 labels its "
       "back-pointers need more than 18446744073709551615 bytes" + advice},
  };
  for (const Case& c : cases) {
    const Status status = decoder->BackPointersFit(c.tokens, c.line);
    EXPECT_EQ(status.Ok(), c.fits) << c.tokens;
    EXPECT_EQ(status.Text(), c.err) << c.tokens;
  }
}

TEST_F(TieModel, EmptySentenceAsksNothing) {
  FixedLexicon lexicon({}, 3);
  Decoded d = Decode(*decoder, {}, &lexicon);
  EXPECT_TRUE(d.tags.empty());
  EXPECT_EQ(lexicon.calls, 0);
}

}  // namespace
}  // namespace tarsel
