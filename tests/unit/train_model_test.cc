// What the trainer writes: the exact text model, the cutoff, weights that read back to the
// same floats, and models that the tagger reads and tags their training sentences with.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cfloat>
#include <cstring>
#include <random>
#include <sstream>

#include "common/feature_rows.h"
#include "decoding/decoder.h"
#include "model/crf_model.h"
#include "support/run_command.h"
#include "train/feature_set.h"
#include "train/model_text.h"
#include "train/template_set.h"
#include "train/trainer.h"

namespace tarsel::train {
namespace {

using testing_support::TempDir;

// What one small corpus becomes on its way to a model. Build fills the members from the templates
// down, and the tests hand the same templates and features to BuildModelText, so the weights they
// pass must follow the numbering held here.
struct Built {
  TemplateSet templates;
  FeatureSet features;
  EncodedCorpus corpus;
  std::string error;
};

// A template error fails the test at once, but an error from BuildFeatures is only stored in
// built.error, so that the cutoff test can compare its text. Callers that expect success check it
// for "" themselves.
void Build(const std::string& templateText, const std::string& corpusText, uint32_t cutoff,
           Built& built) {
  std::istringstream t(templateText), c(corpusText);
  const Status templates = ReadTemplates(t, "t", built.templates);
  ASSERT_TRUE(templates.Ok()) << templates.Text();
  CorpusReader reader(c, "c", CorpusFormat::kWordTag, TagColumn::kUpos);
  built.error =
      BuildFeatures(built.templates, reader, cutoff, built.features, built.corpus).Message();
}

TEST(TrainModelText, HeaderLabelsTemplatesFeaturesWeights) {
  Built built;
  Build("# words\nU00:%x[0,0]\nB\n", "the/NN dog/DT\nthe/NN cat/DT\n", 1, built);
  ASSERT_EQ(built.error, "");
  std::vector<float> weights;
  // Ten weights: two labels give B 2 * 2 = 4, and three words take 2 each. Steps of 0.25 are exact
  // in binary, so their decimal text is short and certain.
  for (int i = 0; i < 10; ++i) weights.push_back(0.25f * static_cast<float>(i) - 1.0f);
  EXPECT_EQ(BuildModelText(built.templates, built.features, weights),
            "version: 100\ncost-factor: 1\nmaxid: 10\nxsize: 12\n\n"
            "DT\nNN\n\n"
            "U00:%x[0,0]\nB\n\n"
            "0 B\n4 U00:cat\n6 U00:dog\n8 U00:the\n\n"
            "-1\n-0.75\n-0.5\n-0.25\n0\n0.25\n0.5\n0.75\n1\n1.25\n");
  // Tokens hold weight offsets; labels are renumbered in sorted order.
  EXPECT_EQ(built.corpus.labels, (std::vector<uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(built.corpus.features, (std::vector<uint32_t>{8, 6, 8, 4}));
}

TEST(TrainModelText, Cutoff) {
  // The bound is inclusive: U00:a, seen three times, stays at cutoff 3, and B, seen six times,
  // stays at cutoff 6. At 7 nothing is left, which is an error and not an empty model.
  struct Case {
    uint32_t cutoff;
    std::vector<std::string> features;  // "id string"
    std::string error;
  } cases[] = {
      {1, {"0 B", "4 U00:a", "6 U00:b", "8 U00:c"}, ""},
      {2, {"0 B", "4 U00:a", "6 U00:b"}, ""},
      {3, {"0 B", "4 U00:a"}, ""},
      {6, {"0 B"}, ""},
      {7, {}, "ERROR: no feature of \"c\" is seen 7 times or more"},
  };
  // Six tokens: "B" is seen at each, "U00:a" three times, "U00:b" twice, "U00:c" once.
  const std::string corpus = "a/X b/Y a/X\nb/Y c/X a/Y\n";
  for (const Case& c : cases) {
    Built built;
    Build("U00:%x[0,0]\nB\n", corpus, c.cutoff, built);
    EXPECT_EQ(built.error, c.error) << "cutoff " << c.cutoff;
    if (!c.error.empty()) continue;
    std::vector<std::string> features;
    for (size_t r = 0; r < built.features.FeatureCount(); ++r) {
      features.push_back(std::to_string(built.features.FeatureId(r)) + " " +
                         std::string(built.features.FeatureName(r)));
    }
    EXPECT_EQ(features, c.features) << "cutoff " << c.cutoff;
    // With the labels X and Y, B takes 2 * 2 = 4 weights and each other feature 2: cutoff 1 gives
    // 4 + 2 * 3 = 10, cutoff 6 gives 4.
    EXPECT_EQ(built.features.WeightCount(), 4 + 2 * (c.features.size() - 1))
        << "cutoff " << c.cutoff;
  }
}

// Compares bits and not values, since == would take -0.0 for 0.0. The whole text must be consumed,
// so stray characters after the number fail too.
bool ReadsBack(const std::string& text, float weight) {
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  const float back = static_cast<float>(value);
  return ec == std::errc() && end == text.data() + text.size() &&
         std::memcmp(&back, &weight, sizeof back) == 0;
}

TEST(TrainModelText, WeightsReadBackExactly) {
  // The edges, among them both zeros, subnormals, and 16777217 = 2^24 + 1, which a float rounds to
  // 16777216. These eleven stay in front, because the check through the model file takes the first
  // eleven.
  std::vector<float> weights = {0.0f, -0.0f, 0.1f, -1.0f / 3.0f, 16777217.0f, FLT_MAX, -FLT_MAX,
                                FLT_MIN, FLT_TRUE_MIN, 1e-40f, 123456.789f};
  std::mt19937 random(3);
  while (weights.size() < 200000) {
    // Random bits rather than random values spread over the whole range of exponents, subnormals
    // included; infinities and NaNs are dropped. The fixed seed repeats the same weights on every
    // run.
    const uint32_t bits = random();
    float w;
    std::memcpy(&w, &bits, sizeof w);
    if (std::isfinite(w)) weights.push_back(w);
  }
  for (float w : weights) {
    std::string text;
    AppendWeight(w, text);
    ASSERT_TRUE(ReadsBack(text, w)) << text;
  }
  // Reading back alone would also accept 0.100000001, so this asks for the short form.
  EXPECT_EQ([] { std::string s; AppendWeight(0.1f, s); return s; }(), "0.1");

  // And through the tagger's own reader.
  Built built;
  // One label, one word and no B make a model of exactly one weight, so each value can be loaded
  // by itself.
  Build("U00:%x[0,0]\n", "a/X\n", 1, built);
  const std::vector<float> few(weights.begin(), weights.begin() + 11);
  TempDir dir;
  for (float w : few) {
    const std::string path = dir.Write("m", BuildModelText(built.templates, built.features, {w}));
    BinaryModel loaded;
    ASSERT_TRUE(loaded.Load(path).Ok());
    ASSERT_EQ(loaded.Weights().size(), 1u);
    EXPECT_EQ(std::memcmp(&loaded.Weights()[0], &w, sizeof w), 0) << w;
  }
}

// The tags of `words` under the model at `path`, as the tagger chooses them.
std::vector<std::string> Tag(const Decoder& decoder, const std::vector<std::string>& words) {
  const std::vector<std::string_view> tokens(words.begin(), words.end());
  std::vector<int> labels;
  DecoderState state;
  EXPECT_TRUE(decoder.DecodeTokens(tokens, nullptr, labels, state).Ok());
  std::vector<std::string> tags;
  for (int label : labels) tags.push_back(decoder.TaggingModel().Labels()[label]);
  return tags;
}

TEST(TrainFit, TheTaggerTagsTheTrainingSentences) {
  struct Case {
    const char* name;
    std::string templates;
    std::string corpus;
    Regularizer regularizer;
  } cases[] = {
      // "x" is X after "a" and after X, Y after "b" and after Y: only the transitions tell,
      // so a model whose transition block were read the wrong way round would fail.
      {"transitions decide", "U00:%x[0,0]\nB\n",
       "a/A x/X\nb/B x/Y\na/A x/X x/X\nb/B x/Y x/Y\nx/X\n", Regularizer::kL2},
      {"context features decide", "U00:%x[0,0]\nU01:%x[-1,0]\nU02:%x[1,0]\n",
       "the/DET can/NOUN rusts/VERB\nwe/PRON can/VERB go/VERB\nthe/DET can/NOUN\n",
       Regularizer::kL2},
      {"L1", "U00:%x[0,0]\nU01:%x[-1,0]\nB\n", "a/A x/X\nb/B x/Y\nx/X x/X\n", Regularizer::kL1},
  };
  for (const Case& c : cases) {
    Built built;
    Build(c.templates, c.corpus, 1, built);
    ASSERT_EQ(built.error, "") << c.name;
    TrainOptions options;
    options.cost = 100.0;  // weak regularization: the corpus can be fitted
    options.regularizer = c.regularizer;
    options.threads = 2;
    std::string log;
    // Kept to explain a failure: the log is printed when the training error is not zero. The
    // lambda refers to log, which has to live until Train returns.
    options.afterIteration = [&log](const IterationFigures& figures) {
      log += figures.report + "\n";
    };
    TrainResult result;
    const Status trained = Train(built.corpus, nullptr, built.features, options, {}, result);
    ASSERT_TRUE(trained.Ok()) << c.name << ": " << trained.Text();
    EXPECT_EQ(result.trainingError, 0.0) << c.name << "\n" << log;

    TempDir dir;
    const std::string path =
        dir.Write("model", BuildModelText(built.templates, built.features, result.weights));
    Decoder decoder;
    const Status loaded = decoder.Load(path);
    EXPECT_TRUE(loaded.Ok()) << c.name;
    // Checked apart from Ok, so that a load that succeeds but still carries a message fails the
    // test.
    EXPECT_EQ(loaded.Text(), "") << c.name;
    // The corpus is read again from its text, so the tagger's answers are compared with the tags
    // as written, not with renumbered labels.
    std::istringstream in(c.corpus);
    CorpusReader reader(in, "c", CorpusFormat::kWordTag, TagColumn::kUpos);
    TaggedSentence sentence;
    while (reader.Next(sentence) == CorpusReader::Result::kSentence) {
      EXPECT_EQ(Tag(decoder, sentence.words), sentence.tags) << c.name;
    }
  }
}

// Pruning zeroes exactly the feature weights below the bound, counts them, and leaves the
// transitions, however small, and every larger weight as training left them.
TEST(TrainFit, PruneZeroesTheSmallFeatureWeightsOnly) {
  Built built;
  Build("U00:%x[0,0]\nU01:%x[-1,0]\nB\n",
        "the/DET can/NOUN rusts/VERB\nwe/PRON can/VERB go/VERB\nthe/DET can/NOUN\n", 1, built);
  ASSERT_EQ(built.error, "");
  TrainOptions options;
  options.cost = 10.0;
  TrainResult full, pruned;
  ASSERT_TRUE(Train(built.corpus, nullptr, built.features, options, {}, full).Ok());
  // The two runs differ in this option alone. The exact comparison below therefore also needs
  // training to give the same bits each time.
  options.prune = 0.3;
  ASSERT_TRUE(Train(built.corpus, nullptr, built.features, options, {}, pruned).Ok());

  const size_t labels = built.features.LabelCount();
  const auto transitions = static_cast<size_t>(built.features.TransitionOffset());
  size_t zeroed = 0, transitionsBelow = 0;
  ASSERT_EQ(pruned.weights.size(), full.weights.size());
  for (size_t i = 0; i < full.weights.size(); ++i) {
    // The transitions are one block of labels * labels weights: the four tags here make 16.
    const bool transition = i >= transitions && i < transitions + labels * labels;
    // A weight that training already left at zero is not small here, so it is not expected in the
    // count of pruned ones. The bound itself is strict.
    const bool small = full.weights[i] != 0.0f && std::fabs(full.weights[i]) < 0.3f;
    if (small && !transition) {
      EXPECT_EQ(pruned.weights[i], 0.0f) << i;
      ++zeroed;
    } else {
      EXPECT_EQ(pruned.weights[i], full.weights[i]) << i;
      if (small) ++transitionsBelow;
    }
  }
  EXPECT_EQ(pruned.pruned, zeroed);
  EXPECT_EQ(full.pruned, 0u);
  // The case shows something: some weights go, some stay, and a small transition stays.
  EXPECT_GT(zeroed, 0u);
  // The right side is the number of weights outside the transition block, so pruning must have
  // passed over at least one of them.
  EXPECT_LT(zeroed, full.weights.size() - labels * labels);
  EXPECT_GT(transitionsBelow, 0u);
}

}  // namespace
}  // namespace tarsel::train
