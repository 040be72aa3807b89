#include "model/weight_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarsel {
namespace {

// Every body against one loop over the rows, bit for bit: the weights span magnitudes from
// 1e6 to 1e-6, so that a sum taken in another order comes out different. Each row is an
// allocation of its own n floats, so that a read past one shows under AddressSanitizer.
TEST(WeightRows, EveryBodySumsEachLabelInRowOrder) {
  for (const WeightRowsBody& body : WeightRowsBodies()) {
    for (size_t n : {1, 3, 4, 5, 8, 12, 15, 16, 17, 20, 31, 104}) {
      for (size_t count : {0, 1, 2, 22}) {
        std::vector<std::unique_ptr<float[]>> owned;
        std::vector<const float*> rows;
        for (size_t r = 0; r < count; ++r) {
          owned.emplace_back(new float[n]);
          for (size_t y = 0; y < n; ++y) {
            const float sign = (r + y) % 2 == 0 ? 1.0f : -1.0f;
            owned.back()[y] = sign * (r % 3 == 0 ? 1e6f : 1e-6f) / static_cast<float>(y + r + 1);
          }
          rows.push_back(owned.back().get());
        }
        std::vector<double> expected(n), scores(n);
        for (size_t y = 0; y < n; ++y) expected[y] = scores[y] = 0.1 * static_cast<double>(y);
        for (const float* row : rows) {
          for (size_t y = 0; y < n; ++y) expected[y] += static_cast<double>(row[y]);
        }
        body.add(rows.data(), count, n, scores.data());
        EXPECT_EQ(scores, expected) << body.name << ", " << n << " labels, " << count << " rows";
      }
    }
  }
}

}  // namespace
}  // namespace tarsel
