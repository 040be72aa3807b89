// Training continued from a model (train --init) and the optimizer under it: the merge of
// labels and features, the objective that continued training reaches, and results that do
// not depend on the threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/run_command.h"
#include "train/feature_set.h"
#include "train/model_text.h"
#include "train/quasi_newton.h"
#include "train/starting_model.h"
#include "train/template_set.h"
#include "train/trainer.h"
#include "train/worker_pool.h"

namespace tarsel::train {
namespace {

using testing_support::DataPath;
using testing_support::ReadFile;
using testing_support::TempDir;

struct Built {
  TemplateSet templates;
  FeatureSet features;
  EncodedCorpus corpus;
};

void Build(const std::string& templateText, const std::string& corpusText, uint32_t cutoff,
           const StartingModel* start, Built& built) {
  std::istringstream t(templateText), c(corpusText);
  const Status templates = ReadTemplates(t, "t", built.templates);
  ASSERT_TRUE(templates.Ok()) << templates.Text();
  CorpusReader reader(c, "c", CorpusFormat::kWordTag, TagColumn::kUpos);
  const Status features =
      BuildFeatures(built.templates, reader, cutoff, built.features, built.corpus, start);
  ASSERT_TRUE(features.Ok()) << features.Text();
}

void Load(const std::string& path, const TemplateSet& templates, StartingModel& model) {
  testing::internal::CaptureStderr();
  const Status status = model.Load(path, templates, "t");
  const std::string messages = testing::internal::GetCapturedStderr() + status.Text();
  ASSERT_TRUE(status.Ok()) << messages;
  ASSERT_EQ(messages, "");
}

std::vector<std::string> Labels(const FeatureSet& features) { return features.Labels(); }

std::vector<std::string> Features(const FeatureSet& features) {
  std::vector<std::string> out;
  for (size_t r = 0; r < features.FeatureCount(); ++r) {
    out.push_back(std::to_string(features.FeatureId(r)) + " " +
                  std::string(features.FeatureName(r)));
  }
  return out;
}

TEST(TrainInit, LabelsAndFeaturesMerged) {
  // Labels D and N, the transitions, "dog" and "the".
  TempDir dir;
  const std::string path = dir.Write(
      "m.txt",
      "version: 100\ncost-factor: 1\nmaxid: 8\nxsize: 12\n\nD\nN\n\nU00:%x[0,0]\nB\n\n"
      "0 B\n4 U00:dog\n6 U00:the\n\n0.5\n-1\n2\n0.25\n1.5\n-2\n3\n4\n");
  const std::string templates = "U00:%x[0,0]\nB\n";
  Built probe;
  Build(templates, "x/X\n", 1, nullptr, probe);
  StartingModel model;
  Load(path, probe.templates, model);

  // With cutoff 2: "cat" is seen twice and kept, "sat" once and dropped, "the" once but kept
  // from the model, as is "dog", which the corpus lacks. N is the model's only, X new.
  Built built;
  Build(templates, "the/D cat/X\ncat/X sat/D\n", 2, &model, built);
  EXPECT_EQ(Labels(built.features), (std::vector<std::string>{"D", "N", "X"}));
  EXPECT_EQ(Features(built.features),
            (std::vector<std::string>{"0 B", "9 U00:cat", "12 U00:dog", "15 U00:the"}));
  // Tokens read with labels D 0, X 2; "sat" has no feature left.
  EXPECT_EQ(built.corpus.labels, (std::vector<uint32_t>{0, 2, 2, 0}));
  EXPECT_EQ(built.corpus.features, (std::vector<uint32_t>{15, 9, 9}));

  const std::vector<double> w = model.WeightsFor(built.features);
  EXPECT_EQ(w, (std::vector<double>{
                   0.5, -1, 0, 2, 0.25, 0, 0, 0, 0,  // D→D, D→N; N→D, N→N; nothing from X
                   0, 0, 0,                          // cat: new
                   1.5, -2, 0,                       // dog
                   3, 4, 0}));                       // the
}

const char kTemplates[] = "U00:%x[0,0]\nU01:%x[-1,0]\nU02:%x[0,8]\nU03:%x[1,0]\nB\n";

struct Trained {
  TrainResult result;
  size_t features = 0;
};

Trained TrainOn(const std::string& corpus, const StartingModel* start, TrainOptions options) {
  Built built;
  Build(kTemplates, corpus, 1, start, built);
  const std::vector<double> w = start != nullptr ? start->WeightsFor(built.features)
                                                 : std::vector<double>();
  Trained out;
  const Status trained = Train(built.corpus, nullptr, built.features, options, w, out.result);
  EXPECT_TRUE(trained.Ok()) << trained.Text();
  out.features = built.features.FeatureCount();
  return out;
}

// The L2 objective has one minimum: training continued on the whole corpus from a model of
// half of it ends where training on the whole from scratch does, in fewer iterations.
TEST(TrainInit, HalfThenWholeReachesTheObjectiveOfTheWhole) {
  const std::string whole = ReadFile(DataPath("brown-heldout-20.txt"));
  size_t cut = 0;
  for (int line = 0; line < 10; ++line) cut = whole.find('\n', cut) + 1;
  TrainOptions options;
  options.eta = 0.0;  // to the gradient test, so that both come to the minimum
  options.threads = 2;

  Built half;
  Build(kTemplates, whole.substr(0, cut), 1, nullptr, half);
  TrainResult first;
  ASSERT_TRUE(Train(half.corpus, nullptr, half.features, options, {}, first).Ok());
  TempDir dir;
  const std::string path =
      dir.Write("half.txt", BuildModelText(half.templates, half.features, first.weights));
  StartingModel model;
  Load(path, half.templates, model);

  const Trained scratch = TrainOn(whole, nullptr, options);
  const Trained continued = TrainOn(whole, &model, options);
  EXPECT_EQ(continued.features, scratch.features);
  EXPECT_NEAR(continued.result.objective, scratch.result.objective,
              1e-9 * scratch.result.objective);
  EXPECT_LT(continued.result.iterations, scratch.result.iterations);
}

TEST(TrainInit, SameWeightsWhateverTheThreads) {
  const std::string corpus = ReadFile(DataPath("brown-heldout-20.txt"));
  TrainOptions options;
  options.maxIterations = 30;
  // Pieces so small that every pass is shared out.
  options.blocking = {16, 64};
  options.vectorChunk = 64;
  std::vector<Trained> runs;
  for (unsigned threads : {1u, 14u}) {
    options.threads = threads;
    runs.push_back(TrainOn(corpus, nullptr, options));
  }
  const TrainResult& one = runs[0].result;
  const TrainResult& many = runs[1].result;
  EXPECT_EQ(one.iterations, many.iterations);
  EXPECT_EQ(one.objective, many.objective);
  ASSERT_EQ(one.weights.size(), many.weights.size());
  EXPECT_EQ(std::memcmp(one.weights.data(), many.weights.data(),
                        one.weights.size() * sizeof(float)),
            0);
}

// The extended Rosenbrock function, minimal (0) at x = 1:
//   f(x) = sum_i 100 (x_{2i+1} - x_{2i}^2)^2 + (1 - x_{2i})^2
double Rosenbrock(const double* x, double* g, size_t n) {
  double f = 0.0;
  for (size_t i = 0; i < n; i += 2) {
    const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
    f += 100.0 * a * a + b * b;
    g[i] = -400.0 * a * x[i] - 2.0 * b;
    g[i + 1] = 200.0 * a;
  }
  return f;
}

TEST(TrainQuasiNewton, FindsTheMinimumWhateverTheThreads) {
  const size_t n = 10;
  std::vector<std::vector<double>> ends;
  for (unsigned threads : {1u, 4u}) {
    WorkerPool pool(threads);
    QuasiNewton::Settings settings;
    settings.chunk = 3;  // passes over several chunks, one of them short
    QuasiNewton optimizer(pool, settings);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; i += 2) {
      x[i] = -1.2;
      x[i + 1] = 1.0;
    }
    double f = 0.0;
    int iterations = 0;
    const QuasiNewton::Status status = optimizer.Minimize(
        n, x.data(), [&](const double* at, double* g) { return Rosenbrock(at, g, n); },
        [&](const double*, double, int k) {
          iterations = k;
          return false;
        },
        f);
    EXPECT_EQ(status, QuasiNewton::Status::kConverged) << threads << " threads";
    EXPECT_LT(f, 1e-10) << threads << " threads";
    EXPECT_LT(iterations, 100) << threads << " threads";
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], 1.0, 1e-5) << "x" << i;
    ends.push_back(x);
  }
  EXPECT_EQ(std::memcmp(ends[0].data(), ends[1].data(), n * sizeof(double)), 0);
}

}  // namespace
}  // namespace tarsel::train
