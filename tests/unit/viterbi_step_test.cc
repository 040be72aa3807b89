#include "decoding/viterbi_step.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarsel {
namespace {

// The plain double loop, candidate by candidate.
void Reference(size_t count, const double* previous, const double* emission, const double* trans,
               double* best, int64_t* argmax) {
  for (size_t c = 0; c < count; ++c) {
    best[c] = (previous[0] + emission[c]) + trans[c];
    argmax[c] = 0;
    for (size_t p = 1; p < count; ++p) {
      double candidate = (previous[p] + emission[c]) + trans[p * count + c];
      if (candidate > best[c]) {
        best[c] = candidate;
        argmax[c] = static_cast<int64_t>(p);
      }
    }
  }
}

TEST(ViterbiStep, MatchesThePlainDoubleLoopTiesIncluded) {
  std::mt19937 random(11);
  // Few distinct values make many ties; a signed zero and large values test the selects.
  const double values[] = {0.0, -0.0, 0.5, 1.0, -1.0, 1e300, -1e300};
  for (size_t count = 1; count <= 13; ++count) {
    for (int round = 0; round < 50; ++round) {
      std::vector<double> previous(count), emission(count), trans(count * count);
      for (double& v : previous) v = values[random() % 7];
      for (double& v : emission) v = values[random() % 7];
      for (double& v : trans) v = values[random() % 7];
      std::vector<double> best(count), expectedBest(count);
      std::vector<int64_t> argmax(count), expectedArgmax(count);
      BestPredecessors(count, previous.data(), emission.data(), trans.data(), best.data(), argmax.data());
      Reference(count, previous.data(), emission.data(), trans.data(), expectedBest.data(), expectedArgmax.data());
      for (size_t c = 0; c < count; ++c) {
        EXPECT_EQ(argmax[c], expectedArgmax[c]) << "count " << count << " round " << round << " label " << c;
        EXPECT_EQ(std::signbit(best[c]), std::signbit(expectedBest[c])) << "count " << count << " label " << c;
        EXPECT_EQ(best[c], expectedBest[c]) << "count " << count << " label " << c;
      }
    }
  }
}

}  // namespace
}  // namespace tarsel
