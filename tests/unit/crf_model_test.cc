#include "model/crf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "binary_model/binary_model.h"
#include "common/feature_rows.h"
#include "support/model_text.h"
#include "support/reference_scorer.h"
#include "support/run_command.h"

namespace tarsel {
namespace {

using testing_support::DataPath;
using testing_support::ModelText;
using testing_support::TempDir;
using reference::BuildFeatureMatrix;
using reference::FeatureMatrix;
using reference::IdOf;
using reference::TextModel;

struct Loaded {
  bool ok;
  std::string err;
};

Loaded LoadText(TextModel& model, const std::string& path) {
  const Status status = model.Load(path);
  return {status.Ok(), status.Text()};
}

// A model text, whether it loads, and what the load says ("%s" standing for the path).
struct ReadCase {
  const char* name;
  std::string text;
  bool ok;
  std::string err;
};

// `err` with each "%s" made `path`.
std::string WithPath(std::string err, const std::string& path) {
  for (size_t at = err.find("%s"); at != std::string::npos; at = err.find("%s", at)) {
    err.replace(at, 2, path);
  }
  return err;
}

// The example model: labels DT, NN; templates "U00:%x[0,0]" and "B"; "B" at 0, "U00:the" at 4.
TEST(TextModel, LoadsTheExampleModel) {
  TextModel model;
  Loaded r = LoadText(model, DataPath("tiny.model"));
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(model.Version(), 100);
  EXPECT_EQ(model.CostFactor(), 1.0);
  EXPECT_EQ(model.MaxId(), 6);
  EXPECT_EQ(model.XSize(), 12);
  EXPECT_EQ(model.Labels(), (std::vector<std::string>{"DT", "NN"}));
  EXPECT_EQ(model.LabelIds().at("NN"), 1);
  ASSERT_EQ(model.Templates().size(), 2u);
  EXPECT_EQ(IdOf(model.FeatureIds(), "U00:the"), 4);
  EXPECT_EQ(model.BigramFeatureId(), 0);
  EXPECT_EQ(model.Weights(), (std::vector<float>{0.5f, 1.5f, -1.0f, 0.25f, 2.0f, -0.5f}));
  EXPECT_EQ(model.CliqueOffset(), 1);
  EXPECT_EQ(model.CliqueSize(), 2);
}

TEST(TextModel, ReaderDetails) {
  TempDir dir;
  const std::string longFeature = "U00:" + std::string(3000, 'x');
  const ReadCase cases[] = {
      {"a header value after a leading blank", "v  100\nc 1\nm 2\nx 12\n\nA\n", true, ""},
      {"a file that ends after its templates", "v 1\nc 1\nm 0\nx 12\n\nA\n\nU00:%x[0,0]\n", true, ""},
      {"trailing empty lines", ModelText({"A"}, {"B"}, {"0 B"}, {"1"}) + "\n\n\n", true, ""},
      {"a fifth header line", "v 1\nc 1\nm 0\nx 12\ny 1\n", false,
       "ERROR: unexpected header line 5 in %s\n"},
      {"CRLF line ends", "v 1\r\nc 1\r\nm 0\r\nx 12\r\n\r\nA\r\n", false,
       "ERROR: unexpected header line 5 in %s\n"},
      {"two empty lines before the weights", ModelText({"A"}, {"B"}, {"0 B"}, {}) + "\n1\n", false,
       "ERROR: too many sections in %s\n"},
      {"a header line without a blank", "v 1\nc\n", false, "ERROR: malformed line 2 in %s\n"},
      {"a feature line without a blank", ModelText({"A"}, {"B"}, {"0 B", "7"}, {"1"}), false,
       "ERROR: malformed line 11 in %s\n"},
      {"a feature string longer than any line buffer", ModelText({"A"}, {"B"}, {"0 " + longFeature}, {"1"}),
       true, ""},
  };
  for (const ReadCase& c : cases) {
    std::string path = dir.Write("model", c.text);
    TextModel model;
    Loaded r = LoadText(model, path);
    const std::string err = WithPath(c.err, path);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.err, err) << c.name;
  }
}

// Models that tagging cannot use are refused at load, from a file and from memory alike,
// with one line naming the file and what is wrong; a template line of unexpected type is
// reported, escaped, and the load goes on.
TEST(TextModel, RefusesWhatTaggingCannotUse) {
  TempDir dir;
  const std::string kBlanks = ", and the tagger writes labels between blanks, tabs and line ends";
  auto weight = [](const std::string& w) {
    return ModelText({"A"}, {"U00:%x[0,0]", "B"}, {"0 B", "1 U00:the"}, {"1", "0.5", w});
  };
  auto notFinite = [](const std::string& w) {
    return "ERROR: crf model \"%s\": weight 2 (line 16) is \"" + w +
           "\", which is not a finite single-precision number\n";
  };
  const std::string conllu =
      "1\tThe\tthe\tDET\tDT\t_\t2\tdet\t_\t_\n2\tcat\tcat\tNOUN\tNN\t_\t0\troot\t_\t_\n";
  const ReadCase cases[] = {
      {"a label twice",
       ModelText({"DT", "NN", "DT"}, {"B"}, {"0 B"}, std::vector<std::string>(9, "1")), false, "ERROR: crf model \"%s\": its 3 label lines name only 2 distinct labels\n"},
      {"a tab in a label", ModelText({"D\tT"}, {"B"}, {"0 B"}, {"1"}), false,
       "ERROR: crf model \"%s\": the label \"D\\x09T\" on line 6 holds a tab" + kBlanks + "\n"},
      {"a space in a label", ModelText({"DT", "N N"}, {"B"}, {}, {}), false,
       "ERROR: crf model \"%s\": the label \"N N\" on line 7 holds a space" + kBlanks + "\n"},
      {"a carriage return in a label", ModelText({"DT\r"}, {"B"}, {}, {}), false,
       "ERROR: crf model \"%s\": the label \"DT\\x0D\" on line 6 holds a carriage return" + kBlanks +
           "\n"},
      {"a form feed in a label", ModelText({"\fDT"}, {"B"}, {}, {}), false,
       "ERROR: crf model \"%s\": the label \"\\x0CDT\" on line 6 holds a form feed" + kBlanks + "\n"},
      {"a weight of nan", weight("nan"), false, notFinite("nan")},
      {"a weight of -nan", weight("-nan"), false, notFinite("-nan")},
      {"a weight of inf", weight("inf"), false, notFinite("inf")},
      {"a weight of -infinity", weight("-infinity"), false, notFinite("-infinity")},
      {"a weight past a float", weight("3.5e38"), false, notFinite("3.5e38")},
      {"a weight past a double", weight("1e400"), false, notFinite("1e400")},
      {"the largest float", weight("3.4028235e+38"), true, ""},
      {"an empty file", "", false, "ERROR: crf model \"%s\" is empty\n"},
      {"CoNLL-U", "# sent_id = 1\n# text = The cat\n" + conllu + "\n", false,
       "ERROR: \"%s\" is CoNLL-U, not a model\n"},
      {"CoNLL-U without comments", conllu, false, "ERROR: \"%s\" is CoNLL-U, not a model\n"},
      {"a template", "# words\nU00:%x[0,0]\n\nB\n", false,
       "ERROR: \"%s\" is a CRF++ feature template, not a model\n"},
      {"a template's lines before others", "U00:%x[0,0]\nB\nversion: 100\n", false,
       "ERROR: malformed line 1 in %s\n"},
      {"templates of unexpected type",
       ModelText({"A"}, {"u00:%x[0,0]", "X\x01\x7F", "B"}, {"0 B"}, {"1"}), true,
       "ERROR: unexpected template type \"u00:%x[0,0]\" in \"%s\"\n"
       "ERROR: unexpected template type \"X\\x01\\x7F\" in \"%s\"\n"},
  };
  for (const ReadCase& c : cases) {
    const std::string path = dir.Write("model", c.text);
    const std::string err = WithPath(c.err, path);
    TextModel model;
    Loaded r = LoadText(model, path);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.err, err) << c.name;
    BinaryModel fromMemory;
    const Status memory = fromMemory.LoadMemory(c.text.data(), c.text.size(), path);
    EXPECT_EQ(memory.Ok(), c.ok) << c.name;
    EXPECT_EQ(memory.Text(), err) << c.name << ", from memory";
  }
}

TEST(TextModel, LineContents) {
  TempDir dir;
  // The last line has no newline and keeps its last character; lines are never cut.
  std::string text = ModelText({"A", "B"}, {"U00:%x[0,0]"}, {"0 U00:New York", "3 U00:" + std::string(1100, 'z')},
                               {"0.5", "junk", "-1e-2", "+2"});
  text += "7.25";
  std::string path = dir.Write("model", text);
  TextModel model;
  Loaded r = LoadText(model, path);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(IdOf(model.FeatureIds(), "U00:New York"), 0);
  EXPECT_EQ(IdOf(model.FeatureIds(), "U00:" + std::string(1100, 'z')), 3);
  EXPECT_EQ(model.Weights(), (std::vector<float>{0.5f, 0.0f, -0.01f, 2.0f, 7.25f}));
  EXPECT_EQ(model.Labels(), (std::vector<std::string>{"A", "B"}));
}

TEST(TextModel, UnopenableFileKeepsItsName) {
  TextModel model;
  Loaded r = LoadText(model, "/nonexistent/model");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "ERROR: /nonexistent/model, No such file or directory\n");
  EXPECT_EQ(model.FileName(), "/nonexistent/model");
  EXPECT_TRUE(model.Labels().empty());
}

TEST(TextModel, FeaturesWhoseWeightsRunPastTheEndAreDroppedWithOneWarning) {
  TempDir dir;
  // Two labels, five weights: "B" needs 4 (fits at 0), "U00:a" at 4 needs 2 (does not fit),
  // "U00:b" at 3 fits, "U00:c" at 9 and "U00:d" at -1 are outside.
  std::string path = dir.Write("model", ModelText({"X", "Y"}, {"U00:%x[0,0]", "B"},
                                                  {"0 B", "4 U00:a", "3 U00:b", "9 U00:c", "-1 U00:d"},
                                                  {"1", "2", "3", "4", "5"}));
  TextModel model;
  Loaded r = LoadText(model, path);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.err, "WARNING: 3 features of \"" + path +
                       "\" have weights past the end of the model and are ignored\n");
  EXPECT_EQ(model.FeatureIds().Count("U00:a"), 0u);
  EXPECT_EQ(model.FeatureIds().Count("U00:b"), 1u);
  EXPECT_EQ(model.BigramFeatureId(), 0);

  // A "B" whose N x N block does not fit gives no transition scores at all.
  path = dir.Write("model2", ModelText({"X", "Y"}, {"B"}, {"2 B"}, {"1", "2", "3", "4", "5"}));
  BinaryModel small;
  ASSERT_TRUE(small.Load(path).Ok());
  EXPECT_LT(small.BigramFeatureId(), 0);
  EXPECT_EQ(reference::Transition(small, 1, 1), 0.0);
  EXPECT_EQ(reference::Transition(static_cast<const CRFModel&>(small), 1, 1), 0.0);
  EXPECT_EQ(small.Transitions(), std::vector<double>(4, 0.0));
}

TEST(TextModel, BigramTemplatesWithReferencesAreReportedAsIgnored) {
  TempDir dir;
  std::string path = dir.Write("model", ModelText({"X"}, {"B01:%x[0,0]", "B"}, {"0 B"}, {"1"}));
  TextModel model;
  Loaded r = LoadText(model, path);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.err, "WARNING: bigram template \"B01:%x[0,0]\" of \"" + path +
                       "\" is ignored in tagging: only \"B\" enters the transition score\n");
}


// Numbers at both sides of the short-decimal path's limits (19 digits, 2^53, an exponent, a
// sign, a point without digits, a non-digit among eight digits' bytes), and a few thousand like the weights trainers write: each
// read to the double that strtod gives, through the header's cost factor.
TEST(TextModel, RealsAreReadAsStrtodReadsThem) {
  std::vector<std::string> numbers = {
      "0", "-0", "+0.25", "  -1.5", "5.", "1..5", "1.5x", "1.5e", "1e-2", "-2.5E+3", ".5",
      "9007199254740992", "9007199254740993", "0.9007199254740993", "-0.9007199254740992",
      "1234567890123456789", "12345678901234567891", "0.0000000000000000001",
      "0.00000000000000000001", "1.7976931348623157e308", "1e400", "1e-400", "00000000000000000000003.5",
      // A byte just outside the digits among eight read at once.
      "0.1234567:5", "1234567/12", "0.12345678a9", "12345678.0000000\x80"};
  std::mt19937_64 random(7);
  char buffer[64];
  for (int i = 0; i < 3000; ++i) {
    const double x = std::ldexp(static_cast<double>(random() >> 11), -53) * 4.0 - 2.0;
    std::snprintf(buffer, sizeof buffer, i % 3 == 0 ? "%.6f" : "%.16f", x);
    numbers.push_back(buffer);
    std::snprintf(buffer, sizeof buffer, "%llu.%llu", static_cast<unsigned long long>(random() % 1000),
                  static_cast<unsigned long long>(random() >> (random() % 64)));
    numbers.push_back(buffer);
  }
  // An xsize of 1 is said once a model, and nothing else is.
  const std::string kOtherColumns =
      "WARNING: crf model \"\" was trained on other columns (its header gives xsize: 1); the "
      "tagger gives each token 12 columns (the token, three flags, four prefixes, four "
      "suffixes): train the model on the output of \"rer_udarod-tool features\"\n";
  for (const std::string& number : numbers) {
    TextModel model;
    const std::string text = "version: 100\ncost-factor: " + number + "\nmaxid: 0\nxsize: 1\n";
    const Status status = model.Parse(text);
    ASSERT_TRUE(status.Ok()) << number;
    EXPECT_EQ(status.Text(), kOtherColumns) << number;
    EXPECT_EQ(model.CostFactor(), std::strtod(number.c_str(), nullptr)) << number;
  }
}

// Weight lines as the reader takes them: a number that ends its line, or anything else read
// as a whole line; the last line without a line feed.
TEST(TextModel, WeightLines) {
  const std::vector<std::string> lines = {"0.5",  "-0.25", "-",     "-x",      "1.5x", " 3",
                                          "+2",   "4\r",   "-0",    "1e-2",    "",     "7."};
  std::string text = ModelText({"A"}, {"U00:%x[0,0]"}, {"0 U00:a"}, {});
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;  // an empty line would end the section
    text += lines[i];
    if (i + 1 < lines.size()) text += "\n";
  }
  TextModel model;
  ASSERT_TRUE(model.Parse(text).Ok());
  EXPECT_EQ(model.Weights(),
            (std::vector<float>{0.5f, -0.25f, 0.0f, 0.0f, 1.5f, 3.0f, 2.0f, 4.0f, -0.0f, 0.01f, 7.0f}));
  EXPECT_TRUE(std::signbit(model.Weights()[8]));
}

// Feature lines are read in batches: ids and repeated keys across batches, a table whose
// maxid is far too small, and the number of a malformed line after several batches.
TEST(TextModel, ManyFeatureLines) {
  std::vector<std::string> features;
  for (int i = 0; i < 100; ++i) features.push_back(std::to_string(i) + " U00:f" + std::to_string(i % 70));
  std::string text = ModelText({"A"}, {"U00:%x[0,0]"}, features, std::vector<std::string>(100, "1"));
  text.replace(text.find("maxid: 100"), 10, "maxid: 3");
  TextModel model;
  ASSERT_TRUE(model.Parse(text).Ok());
  EXPECT_EQ(model.FeatureIds().size(), 70u);
  EXPECT_EQ(IdOf(model.FeatureIds(), "U00:f5"), 75);
  EXPECT_EQ(IdOf(model.FeatureIds(), "U00:f69"), 69);

  features.insert(features.begin() + 37, "junk");
  text = ModelText({"A"}, {"U00:%x[0,0]"}, features, {"1"});
  TextModel broken;
  const Status status = broken.Parse(text);
  EXPECT_FALSE(status.Ok());
  EXPECT_EQ(status.Text(), "ERROR: malformed line 47 in \n");
  EXPECT_EQ(broken.FeatureIds().size(), 0u);  // no weight was read, so none is usable
}

class TinyModelScoring : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(model.Load(DataPath("tiny.model")).Ok());
    BuildFeatureMatrix({"the", "cat"}, sentence);
  }
  TextModel model;
  FeatureMatrix sentence;
};

TEST_F(TinyModelScoring, Emissions) {
  std::vector<double> scores(7, 9.0);
  reference::Emissions(model, sentence, {-1, 0}, scores);
  EXPECT_EQ(scores, (std::vector<double>{2.0, -0.5}));
  reference::Emissions(model, sentence, {0, 1}, scores);
  EXPECT_EQ(scores, (std::vector<double>{0.0, 0.0}));
  // A clique of the wrong size, or whose current slot is outside, scores nothing.
  reference::Emissions(model, sentence, {0}, scores);
  EXPECT_EQ(scores, (std::vector<double>{0.0, 0.0}));
  reference::Emissions(model, sentence, {0, -1}, scores);
  EXPECT_EQ(scores, (std::vector<double>{0.0, 0.0}));
}

TEST_F(TinyModelScoring, TransitionAndRescore) {
  EXPECT_EQ(reference::Transition(model, 1, 0), -1.0);
  EXPECT_EQ(reference::Transition(model, 0, 1), 1.5);
  EXPECT_EQ(reference::Rescore(model, sentence, {0, 1}, {0, 1}), 1.5);
  EXPECT_EQ(reference::Rescore(model, sentence, {-1, 0}, {0, 0}), 2.0);
  EXPECT_EQ(reference::Rescore(model, sentence, {0}, {0}), 0.0);
}

TEST(TextModel, SameFeatureFromTwoTemplatesCountsTwiceAndBigramTemplatesAddNoEmission) {
  TempDir dir;
  std::string path = dir.Write("model", ModelText({"X", "Y"}, {"U00:%x[0,0]", "U00:%x[0,0]", "B01:%x[0,0]"},
                                                  {"0 U00:a", "2 B01:a"}, {"1", "2", "3", "4", "5", "6"}));
  TextModel model;
  ASSERT_TRUE(model.Load(path).Ok());
  FeatureMatrix sentence;
  BuildFeatureMatrix({"a"}, sentence);
  std::vector<double> scores;
  reference::Emissions(model, sentence, {-1, 0}, scores);
  EXPECT_EQ(scores, (std::vector<double>{2.0, 4.0}));
  EXPECT_EQ(reference::Transition(model, 0, 1), 0.0);
}

// Templates with invalid columns are reported once each at load, in template order, bigram
// ones included, with one warning that the model was trained on other columns; the tagger's
// scorer then prints nothing and scores what emissions over rows of strings scores. The
// word template and the one over two rows are scored as usual beside them.
TEST(TextModel, InvalidColumnsAreReportedOnceAtLoad) {
  TempDir dir;
  const std::string path = dir.Write(
      "model", ModelText({"X", "Y"},
                         {"U00:%x[0,0]", "B01:%x[0,20]", "U02:%x[-1,14]",
                          "U03:%x[-1,0]/%x[0,0]", "U04:%x[0,3]/%x[0,12]/%x[0,13]", "B"},
                         {"0 B", "4 U00:cat", "6 U03:the/cat", "8 U02:"},
                         {"1", "2", "3", "4", "0.5", "0.25", "8", "16", "32", "64"}));
  TextModel model;
  const Status loaded = model.Load(path);
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(loaded.Text(),
            "WARNING: bigram template \"B01:%x[0,20]\" of \"" + path +
                "\" is ignored in tagging: only \"B\" enters the transition score\n"
                "ERROR: invalid column 20 in template \"B01:%x[0,20]\"\n"
                "ERROR: invalid column 14 in template \"U02:%x[-1,14]\"\n"
                "ERROR: invalid column 12 in template \"U04:%x[0,3]/%x[0,12]/%x[0,13]\"\n"
                "WARNING: crf model \"" + path +
                "\" was trained on other columns (template \"B01:%x[0,20]\" reads column 20); "
                "the tagger gives each token 12 columns (the token, three flags, four prefixes, "
                "four suffixes): train the model on the output of \"rer_udarod-tool features\"\n");
  FeatureMatrix sentence;
  BuildFeatureMatrix({"the", "cat", "sat"}, sentence);
  const std::vector<std::string_view> tokens = {"the", "cat", "sat"};
  FeatureRows rows;
  rows.Reset(tokens, static_cast<size_t>(model.CliqueSize()));
  const std::unique_ptr<TokenScorer> scorer = model.Scorer();
  for (size_t t = 0; t < tokens.size(); ++t) {
    const std::vector<int> clique = reference::CliqueAt(model, t, 3);
    std::vector<double> expected;
    testing::internal::CaptureStderr();  // rows of strings report at every call
    reference::Emissions(model, sentence, clique, expected);
    testing::internal::GetCapturedStderr();
    std::vector<double> scores(2);
    testing::internal::CaptureStderr();
    scorer->Score(rows, t, scores.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "token " << t;
    EXPECT_EQ(scores, expected) << "token " << t;
  }
  // At "cat": U00:cat and U03:the/cat; U02's invalid column gives "", not "U02:".
  std::vector<double> scores(2);
  scorer->Score(rows, 1, scores.data());
  EXPECT_EQ(scores, (std::vector<double>{0.5 + 8, 0.25 + 16}));
}

}  // namespace
}  // namespace tarsel
