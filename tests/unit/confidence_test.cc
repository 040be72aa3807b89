// Marginals, sequence probabilities and the n best labellings, held against enumerating every
// labelling of small random lattices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decoding/confidence.h"

namespace {

using tarsel::BestSequences;
using tarsel::ConfidenceState;
using tarsel::EmissionScores;
using tarsel::LogPartition;
using tarsel::Marginals;
using tarsel::SequenceScore;
using tarsel::TransitionFactors;

constexpr double kForbidden = -std::numeric_limits<double>::infinity();

struct Model {
  EmissionScores lattice;
  std::vector<double> transitions;
};

// Emissions and transitions drawn from [-spread, spread]; with `forbid`, about a third of the
// labels forbidden at each token, never all of them.
Model RandomModel(size_t tokens, size_t labels, bool forbid, unsigned seed, double spread = 2.0) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> weight(-spread, spread);
  Model m;
  m.lattice.tokens = tokens;
  m.lattice.labels = labels;
  for (size_t i = 0; i < tokens * labels; ++i) m.lattice.emission.push_back(weight(random));
  for (size_t i = 0; i < labels * labels; ++i) m.transitions.push_back(weight(random));
  if (forbid) {
    for (size_t t = 0; t < tokens; ++t) {
      const size_t kept = random() % labels;
      for (size_t c = 0; c < labels; ++c) {
        if (c != kept && random() % 3 == 0) m.lattice.emission[t * labels + c] = kForbidden;
      }
    }
  }
  return m;
}

// Every labelling the lattice allows, with its score.
struct Labelling {
  std::vector<int> labels;
  double score;
};
std::vector<Labelling> Enumerate(const Model& m) {
  const size_t n = m.lattice.tokens;
  const size_t count = m.lattice.labels;
  std::vector<Labelling> all;
  std::vector<int> labels(n, 0);
  while (true) {
    bool allowed = true;
    for (size_t t = 0; t < n; ++t) {
      allowed = allowed && m.lattice.emission[t * count + labels[t]] != kForbidden;
    }
    if (allowed) all.push_back({labels, SequenceScore(m.lattice, m.transitions.data(), labels)});
    size_t t = 0;
    while (t < n && ++labels[t] == static_cast<int>(count)) labels[t++] = 0;
    if (t == n) break;
  }
  return all;
}

// log of the sum of exp(costFactor x score), over logarithms.
double BruteLogPartition(const std::vector<Labelling>& all, double costFactor) {
  double top = kForbidden;
  for (const Labelling& l : all) top = std::max(top, costFactor * l.score);
  double sum = 0.0;
  for (const Labelling& l : all) sum += std::exp(costFactor * l.score - top);
  return top + std::log(sum);
}

TEST(Confidence, MarginalsAndPartitionAgreeWithEnumeration) {
  struct Case {
    const char* name;
    size_t tokens, labels;
    bool forbid;
    double costFactor;
  };
  const Case cases[] = {
      {"one label", 4, 1, false, 1.0},   {"two labels", 5, 2, false, 1.0},
      {"one token", 1, 4, false, 1.0},   {"one token, forbidden tags", 1, 4, true, 1.0},
      {"four labels", 6, 4, false, 1.0}, {"forbidden tags", 6, 4, true, 1.0},
      {"two labels, forbidden", 7, 2, true, 1.0},
      {"cost-factor 2.5", 5, 3, true, 2.5},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      const std::string name = std::string(c.name) + ", seed " + std::to_string(seed);
      const Model m = RandomModel(c.tokens, c.labels, c.forbid, seed);
      const std::vector<Labelling> all = Enumerate(m);
      const double logZ = BruteLogPartition(all, c.costFactor);
      const TransitionFactors factors(m.transitions, c.labels, c.costFactor);
      ConfidenceState state;
      std::vector<double> marginals;
      double computed = 0.0;
      ASSERT_TRUE(Marginals(m.lattice, factors, marginals, computed, state)) << name;
      EXPECT_NEAR(computed, logZ, 1e-12) << name;
      double partition = 0.0;
      ASSERT_TRUE(LogPartition(m.lattice, factors, partition, state)) << name;
      EXPECT_NEAR(partition, logZ, 1e-12) << name;
      for (size_t t = 0; t < c.tokens; ++t) {
        for (size_t y = 0; y < c.labels; ++y) {
          double expected = 0.0;
          for (const Labelling& l : all) {
            if (static_cast<size_t>(l.labels[t]) == y) {
              expected += std::exp(c.costFactor * l.score - logZ);
            }
          }
          const double got = marginals[t * c.labels + y];
          EXPECT_NEAR(got, expected, 1e-12) << name << ", token " << t << ", label " << y;
          if (m.lattice.emission[t * c.labels + y] == kForbidden) {
            EXPECT_EQ(got, 0.0) << name << ": a forbidden tag has no probability at all";
          }
        }
      }
    }
  }
}

// Scores so far apart that the factors of every step underflow: the logarithms take over and
// give what enumeration gives.
TEST(Confidence, ScoresBeyondTheRangeOfFactorsFallBackToLogarithms) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    Model m = RandomModel(5, 3, true, seed, 2000.0);
    const std::vector<Labelling> all = Enumerate(m);
    const double logZ = BruteLogPartition(all, 1.0);
    const TransitionFactors factors(m.transitions, 3, 1.0);
    ConfidenceState state;
    std::vector<double> marginals;
    double computed = 0.0;
    ASSERT_TRUE(Marginals(m.lattice, factors, marginals, computed, state)) << seed;
    EXPECT_NEAR(computed, logZ, 1e-9 * std::fabs(logZ)) << seed;
    for (size_t t = 0; t < 5; ++t) {
      double sum = 0.0;
      for (size_t y = 0; y < 3; ++y) {
        double expected = 0.0;
        for (const Labelling& l : all) {
          if (l.labels[t] == static_cast<int>(y)) expected += std::exp(l.score - logZ);
        }
        EXPECT_NEAR(marginals[t * 3 + y], expected, 1e-9) << seed << " " << t << " " << y;
        sum += marginals[t * 3 + y];
      }
      EXPECT_NEAR(sum, 1.0, 1e-9) << seed;
    }
  }
}

TEST(Confidence, LongSentencesStayFiniteAndNormalised) {
  for (const bool forbid : {false, true}) {
    const size_t n = 100000;
    const Model m = RandomModel(n, 12, forbid, 7, 8.0);
    const TransitionFactors factors(m.transitions, 12, 1.0);
    ConfidenceState state;
    std::vector<double> marginals;
    double logZ = 0.0;
    ASSERT_TRUE(Marginals(m.lattice, factors, marginals, logZ, state));
    EXPECT_TRUE(std::isfinite(logZ));
    double worst = 0.0;
    for (size_t t = 0; t < n; ++t) {
      double sum = 0.0;
      for (size_t y = 0; y < 12; ++y) {
        ASSERT_TRUE(std::isfinite(marginals[t * 12 + y])) << t;
        sum += marginals[t * 12 + y];
      }
      worst = std::max(worst, std::fabs(sum - 1.0));
    }
    EXPECT_LT(worst, 1e-12) << forbid;
    // The best sequences of so long a sentence come out too, each no more probable than 1.
    std::vector<int> sequences;
    ASSERT_TRUE(BestSequences(m.lattice, m.transitions.data(), 3, sequences, state, 1 << 24));
    ASSERT_EQ(sequences.size(), 3 * n);
    const double best = SequenceScore(m.lattice, m.transitions.data(),
                                      std::span<const int>(sequences.data(), n));
    EXPECT_LE(best - logZ, 1e-9);
  }
}

TEST(Confidence, BestSequencesAreTheTopOfEnumerationInOrder) {
  struct Case {
    const char* name;
    size_t tokens, labels;
    bool forbid;
    size_t best;
  };
  const Case cases[] = {
      {"one token", 1, 4, false, 3},
      {"two labels", 6, 2, false, 10},
      {"forbidden tags", 5, 4, true, 8},
      {"more asked for than there are", 3, 2, false, 20},
      {"more than there are, forbidden", 4, 3, true, 200},
      {"one label", 5, 1, false, 4},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      const std::string name = std::string(c.name) + ", seed " + std::to_string(seed);
      const Model m = RandomModel(c.tokens, c.labels, c.forbid, seed);
      std::vector<Labelling> all = Enumerate(m);
      std::stable_sort(all.begin(), all.end(),
                       [](const Labelling& a, const Labelling& b) { return a.score > b.score; });
      ConfidenceState state;
      std::vector<int> sequences;
      ASSERT_TRUE(BestSequences(m.lattice, m.transitions.data(), c.best, sequences, state,
                                1 << 20))
          << name;
      const size_t expected = std::min(c.best, all.size());
      ASSERT_EQ(sequences.size(), expected * c.tokens) << name;
      for (size_t k = 0; k < expected; ++k) {
        const std::vector<int> got(sequences.begin() + static_cast<long>(k * c.tokens),
                                   sequences.begin() + static_cast<long>((k + 1) * c.tokens));
        EXPECT_EQ(got, all[k].labels) << name << ", sequence " << k;
      }
    }
  }
}

// Every labelling scores the same: the search must complete labellings, not widen over the
// 12^30 partial ones that tie.
TEST(Confidence, TiesDoNotWidenTheSearch) {
  Model m;
  m.lattice.tokens = 30;
  m.lattice.labels = 12;
  m.lattice.emission.assign(30 * 12, 0.0);
  m.transitions.assign(12 * 12, 0.0);
  ConfidenceState state;
  std::vector<int> sequences;
  ASSERT_TRUE(BestSequences(m.lattice, m.transitions.data(), 5, sequences, state, 100000));
  EXPECT_EQ(sequences.size(), 5u * 30);
  // A search that would need more partials than it may hold says so.
  EXPECT_FALSE(BestSequences(m.lattice, m.transitions.data(), 5, sequences, state, 10));
}

}  // namespace
