// Inputs that once crashed a fuzzing harness, replayed the way the harness ran them: load
// the file, then tag with what was loaded. Under the sanitizers any bad read fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/feature_rows.h"
#include "common/tokenize.h"
#include "decoding/confidence.h"
#include "decoding/decoder.h"
#include "lexicon/lexicon.h"
#include "support/reference_scorer.h"
#include "support/run_command.h"

namespace tarsel {
namespace {

namespace fs = std::filesystem;

const char* kSentences[] = {"The cat sat on the mat .", "", "a", "New York 's 3,5 \xc3\xa9t\xc3\xa9 \x80x B"};

void TagAll(const Decoder& decoder, const Lexicon* lexicon) {
  for (const char* line : kSentences) {
    std::vector<std::string> tokens;
    Tokenize(line, tokens, " ");
    reference::FeatureMatrix matrix;
    reference::BuildFeatureMatrix(tokens, matrix);
    std::vector<std::string> tags;
    (void)reference::Decode(decoder, matrix, lexicon, 0, tags);
    EXPECT_TRUE(tags.empty() || tags.size() == tokens.size());
    // The probabilities of the same sentence: each token's marginals sum to 1.
    std::vector<std::string_view> views;
    Tokenize(line, views, " ");
    const ConfidentDecoder confident(decoder);
    DecoderState decoding;
    ConfidenceState confidence;
    ScoredTags scored;
    std::vector<int> labels;
    (void)decoder.DecodeTokens(views, lexicon, labels, decoding);
    EXPECT_TRUE(labels.empty() || labels.size() == views.size());
    if (!confident.Tag(views, lexicon, true, 3, scored, decoding, confidence).Ok()) continue;
    const size_t count = decoder.TaggingModel().LabelCount();
    for (size_t t = 0; t < views.size(); ++t) {
      double sum = 0.0;
      for (size_t c = 0; c < count; ++c) sum += scored.marginals[t * count + c];
      EXPECT_NEAR(sum, 1.0, 1e-9) << line << ", token " << t;
    }
  }
}

std::vector<fs::path> Files(const std::string& folder) {
  std::vector<fs::path> files;
  fs::path dir = testing_support::DataPath("fuzz-regressions/" + folder);
  if (fs::exists(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  }
  return files;
}

TEST(FuzzRegressions, Models) {
  for (const char* folder : {"text_model", "binary_model"}) {
    for (const fs::path& file : Files(folder)) {
      Decoder decoder;
      (void)decoder.Load(file.string());
      testing::internal::CaptureStderr();  // the reference's invalid columns
      if (decoder.TaggingModel().LabelCount() > 0) TagAll(decoder, nullptr);
      testing::internal::GetCapturedStderr();
    }
  }
}

TEST(FuzzRegressions, Lexicons) {
  Decoder decoder;
  ASSERT_TRUE(decoder.Load(testing_support::DataPath("tiny.model")).Ok());
  testing::internal::CaptureStderr();
  for (const fs::path& file : Files("lexicon")) {
    std::unique_ptr<Lexicon> lexicon;
    if (Lexicon::Load(file.string(), decoder.Tagset(), lexicon).Ok()) TagAll(decoder, lexicon.get());
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tarsel
