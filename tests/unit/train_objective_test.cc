// The trainer's numerics: forward-backward and Viterbi against enumeration of every label
// sequence, the gradient against finite differences, and results that do not depend on the
// threads.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "train/crf_objective.h"
#include "train/feature_set.h"
#include "train/lattice.h"
#include "train/template_set.h"
#include "train/worker_pool.h"

namespace tarsel::train {
namespace {

// Every label sequence of n tokens over N labels, with its score.
struct Enumeration {
  double logZ = 0.0;
  std::vector<double> marginals;  // n x N
  std::vector<double> pairs;      // N x N, summed over t >= 1
  std::vector<uint32_t> best;
};

Enumeration Enumerate(size_t n, size_t N, const std::vector<double>& e, const Transitions& tr) {
  std::vector<uint32_t> y(n, 0);
  std::vector<std::pair<double, std::vector<uint32_t>>> all;
  while (true) {
    double score = 0.0;
    for (size_t t = 0; t < n; ++t) {
      score += e[t * N + y[t]];
      if (t > 0) score += tr.score[y[t - 1] * N + y[t]];
    }
    all.emplace_back(score, y);
    size_t t = 0;
    while (t < n && ++y[t] == N) y[t++] = 0;
    if (t == n) break;
  }
  Enumeration out;
  double top = -INFINITY;
  for (const auto& [score, labels] : all) {
    if (score > top) {
      top = score;
      out.best = labels;
    }
  }
  long double z = 0.0L;
  for (const auto& a : all) z += std::exp(static_cast<long double>(a.first - top));
  out.logZ = top + static_cast<double>(std::log(z));
  out.marginals.assign(n * N, 0.0);
  out.pairs.assign(N * N, 0.0);
  for (const auto& [score, labels] : all) {
    const double p = std::exp(score - out.logZ);
    for (size_t t = 0; t < n; ++t) {
      out.marginals[t * N + labels[t]] += p;
      if (t > 0) out.pairs[labels[t - 1] * N + labels[t]] += p;
    }
  }
  return out;
}

TEST(TrainLattice, MatchesEnumeration) {
  struct Case {
    const char* name;
    size_t n, N;
    double emissionRange, transitionRange;
    bool transitions;
  } cases[] = {
      {"small scores", 4, 3, 2.0, 1.0, true},
      {"one token", 1, 4, 3.0, 1.0, true},
      {"no transitions", 3, 3, 2.0, 0.0, false},
      {"large emissions", 3, 3, 900.0, 1.0, true},
      {"transitions too far apart for the scaled form", 4, 3, 1.0, 500.0, true},
  };
  std::mt19937 random(7);
  Lattice lattice;
  for (const Case& c : cases) {
    std::uniform_real_distribution<double> emission(-c.emissionRange, c.emissionRange);
    std::uniform_real_distribution<double> transition(-c.transitionRange, c.transitionRange);
    std::vector<double> e(c.n * c.N);
    for (double& v : e) v = emission(random);
    std::vector<double> weights(c.N * c.N);
    for (double& v : weights) v = transition(random);
    Transitions tr;
    tr.Set(c.N, c.transitions ? weights.data() : nullptr);
    const Enumeration expected = Enumerate(c.n, c.N, e, tr);
    for (bool logSpace : {false, true}) {
      std::vector<double> marginals(c.n * c.N, -1.0), pairs(c.N * c.N, 0.0);
      const double logZ =
          lattice.ForwardBackward(c.n, e.data(), tr, marginals.data(), pairs.data(), logSpace);
      const std::string name = std::string(c.name) + (logSpace ? ", log space" : ", scaled");
      EXPECT_NEAR(logZ, expected.logZ, 1e-9 * std::max(1.0, std::fabs(logZ))) << name;
      for (size_t i = 0; i < marginals.size(); ++i) {
        EXPECT_NEAR(marginals[i], expected.marginals[i], 1e-9) << name << ", marginal " << i;
      }
      for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_NEAR(pairs[i], expected.pairs[i], 1e-9) << name << ", pair " << i;
      }
    }
    std::vector<uint32_t> best(c.n);
    lattice.Viterbi(c.n, e.data(), tr, best.data());
    EXPECT_EQ(best, expected.best) << c.name;
  }
}

// A tiny corpus, encoded as training encodes it.
struct Tiny {
  TemplateSet templates;
  FeatureSet features;
  EncodedCorpus corpus;
};

void Encode(const std::string& templateText, const std::string& corpusText, uint32_t cutoff,
            Tiny& tiny) {
  std::istringstream t(templateText), c(corpusText);
  const Status templates = ReadTemplates(t, "t", tiny.templates);
  ASSERT_TRUE(templates.Ok()) << templates.Text();
  CorpusReader reader(c, "c", CorpusFormat::kWordTag, TagColumn::kUpos);
  const Status features =
      BuildFeatures(tiny.templates, reader, cutoff, tiny.features, tiny.corpus);
  ASSERT_TRUE(features.Ok()) << features.Text();
}

const char kTemplates[] = "U00:%x[0,0]\nU01:%x[-1,0]\nU02:%x[0,8]\nB\n";
const char kCorpus[] =
    "the/D dog/N barks/V\n"
    "a/D cat/N sleeps/V ./P\n"
    "dogs/N bark/V\n"
    "the/D old/A dog/N sleeps/V\n"
    "runs/V\n";

TEST(TrainObjective, GradientMatchesFiniteDifferences) {
  Tiny tiny;
  Encode(kTemplates, kCorpus, 1, tiny);
  const size_t n = tiny.features.WeightCount();
  std::mt19937 random(11);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> w(n);
  for (double& v : w) v = uniform(random);
  const double l2 = 0.5;
  WorkerPool pool(2);
  // Blocks of one sentence and chunks of three entries: features split over chunks.
  CrfObjective objective(tiny.corpus, tiny.features.LabelCount(), n,
                         tiny.features.TransitionOffset(), pool, {1, 3});
  for (bool logSpace : {false, true}) {
    objective.SetLogSpace(logSpace);
    std::vector<double> g(n), scratch(n);
    objective.Evaluate(w.data(), g.data(), l2);
    const double h = 1e-5;
    for (size_t i = 0; i < n; ++i) {
      std::vector<double> x = w;
      x[i] = w[i] + h;
      const double up = objective.Evaluate(x.data(), scratch.data(), l2);
      x[i] = w[i] - h;
      const double down = objective.Evaluate(x.data(), scratch.data(), l2);
      EXPECT_NEAR(g[i], (up - down) / (2 * h), 1e-6) << (logSpace ? "log space" : "scaled")
                                                     << ", weight " << i;
    }
  }
}

TEST(TrainObjective, SameResultsWhateverTheThreads) {
  Tiny tiny;
  Encode(kTemplates, kCorpus, 1, tiny);
  const size_t n = tiny.features.WeightCount();
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = std::sin(static_cast<double>(i));
  struct Run {
    double value;
    std::vector<double> g;
  };
  auto run = [&](unsigned threads, Blocking blocking) {
    WorkerPool pool(threads);
    CrfObjective objective(tiny.corpus, tiny.features.LabelCount(), n,
                           tiny.features.TransitionOffset(), pool, blocking);
    Run r{0.0, std::vector<double>(n)};
    r.value = objective.Evaluate(w.data(), r.g.data(), 1.0);
    return r;
  };
  for (Blocking blocking : {Blocking{1, 2}, Blocking{}}) {
    const Run one = run(1, blocking);
    for (unsigned threads : {2u, 5u}) {
      const Run many = run(threads, blocking);
      EXPECT_EQ(many.value, one.value) << threads << " threads";
      EXPECT_EQ(many.g, one.g) << threads << " threads";
    }
  }
  // Other blockings change only the order of the sums.
  const Run coarse = run(3, {});
  const Run fine = run(3, {1, 1});
  EXPECT_NEAR(coarse.value, fine.value, 1e-9 * coarse.value);
  for (size_t i = 0; i < n; ++i) EXPECT_NEAR(coarse.g[i], fine.g[i], 1e-12) << "weight " << i;
}

}  // namespace
}  // namespace tarsel::train
