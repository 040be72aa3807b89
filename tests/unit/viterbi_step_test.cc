#include "decoding/viterbi_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarsel {
namespace {

// The plain double loop, candidate by candidate, over the table widened to doubles.
template <class Transition>
void Reference(size_t count, const double* previous, const double* emission,
               const Transition* trans, double* best, int64_t* argmax) {
  for (size_t c = 0; c < count; ++c) {
    best[c] = (previous[0] + emission[c]) + static_cast<double>(trans[c]);
    argmax[c] = 0;
    for (size_t p = 1; p < count; ++p) {
      double candidate =
          (previous[p] + emission[c]) + static_cast<double>(trans[p * count + c]);
      if (candidate > best[c]) {
        best[c] = candidate;
        argmax[c] = static_cast<int64_t>(p);
      }
    }
  }
}

template <class Transition>
class ViterbiStep : public testing::Test {};
using Tables = testing::Types<double, float>;
TYPED_TEST_SUITE(ViterbiStep, Tables);

// Every body this processor runs, over either table, at every count up to past two runs of
// four of the widest blocks, so that runs of four, pairs, single blocks and the scalar tail
// all meet ties.
TYPED_TEST(ViterbiStep, MatchesThePlainDoubleLoopTiesIncluded) {
  using Transition = TypeParam;
  std::mt19937 random(11);
  // Few distinct values make many ties; signed zeros, infinities, a NaN and large values
  // test the selects. The table's largest finite value is a float's, the scores' beyond it
  // (1e300 + 3e38 rounds to 1e300: a float widened wrongly would show).
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0, -0.0, 0.5, 1.0, -1.0, 1e300, -1e300, inf, -inf, std::nan("")};
  const Transition big = std::numeric_limits<float>::max();
  const Transition tiny = std::numeric_limits<float>::denorm_min();
  const Transition table[] = {0.0f, -0.0f, 0.5f, 1.0f, -1.0f, big, -big, tiny,
                              -tiny, std::numeric_limits<Transition>::infinity(),
                              -std::numeric_limits<Transition>::infinity(),
                              std::numeric_limits<Transition>::quiet_NaN()};
  std::vector<ViterbiStepBody<Transition>> bodies = ViterbiStepBodies<Transition>();
  ASSERT_FALSE(bodies.empty());
  EXPECT_STREQ(bodies.back().name, "portable");
  bodies.push_back({"BestPredecessors", BestPredecessors});
  for (const ViterbiStepBody<Transition>& body : bodies) {
    for (size_t count = 1; count <= 72; ++count) {
      for (int round = 0; round < 30; ++round) {
        // NaN only in some rounds, so that most rounds compare numbers.
        const size_t kinds = round % 3 == 0 ? 10 : 7;
        std::vector<double> previous(count), emission(count);
        std::vector<Transition> trans(count * count);
        for (double& v : previous) v = values[random() % kinds];
        for (double& v : emission) v = values[random() % kinds];
        for (Transition& v : trans) v = table[random() % (kinds + 2)];
        std::vector<double> best(count), expectedBest(count);
        std::vector<int64_t> argmax(count), expectedArgmax(count);
        body.step(count, previous.data(), emission.data(), trans.data(), best.data(), argmax.data());
        Reference(count, previous.data(), emission.data(), trans.data(), expectedBest.data(),
                  expectedArgmax.data());
        for (size_t c = 0; c < count; ++c) {
          const std::string where = std::string(body.name) + " count " + std::to_string(count) +
                                    " round " + std::to_string(round) + " label " +
                                    std::to_string(c);
          EXPECT_EQ(argmax[c], expectedArgmax[c]) << where;
          // Bits, so that -0.0 and 0.0 differ; a NaN's sign and payload follow the operand
          // order the compiler picks for a commutative addition, and choose no label.
          if (std::isnan(expectedBest[c])) {
            EXPECT_TRUE(std::isnan(best[c])) << where;
            continue;
          }
          uint64_t bits, expectedBits;
          std::memcpy(&bits, &best[c], sizeof bits);
          std::memcpy(&expectedBits, &expectedBest[c], sizeof expectedBits);
          EXPECT_EQ(bits, expectedBits) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarsel
