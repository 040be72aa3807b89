#include "binary_model/dense_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarsel {
namespace {

// n label records naming labels 0 to n - 1 in order, then the slack the adders may read.
std::vector<unsigned char> Records(size_t n, std::vector<float>& weights) {
  std::vector<unsigned char> bytes;
  weights.clear();
  for (size_t y = 0; y < n; ++y) {
    // Weights whose every byte matters, so that a misplaced byte shows.
    const float w = 1.0f / static_cast<float>(y + 3) - static_cast<float>(y);
    weights.push_back(w);
    uint32_t bits;
    std::memcpy(&bits, &w, 4);
    bytes.push_back(static_cast<unsigned char>(y & 0xFF));
    bytes.push_back(static_cast<unsigned char>(y >> 8));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  }
  bytes.insert(bytes.end(), kDenseRecordsSlack, 0xEE);
  return bytes;
}

std::vector<double> StartScores(size_t n) {
  std::vector<double> scores;
  for (size_t y = 0; y < n; ++y) scores.push_back(0.125 * static_cast<double>(y) - 1.0);
  return scores;
}

TEST(DenseRecords, EveryBodyAddsLabelOrderOnly) {
  for (const DenseRecordsBody& body : DenseRecordsBodies()) {
    // Across the widths of every body: groups of four, pairs, a single record.
    for (size_t n = 1; n <= 21; ++n) {
      const std::string where = std::string(body.name) + ", " + std::to_string(n) + " labels";
      std::vector<float> weights;
      const std::vector<unsigned char> records = Records(n, weights);
      std::vector<double> scores = StartScores(n);
      ASSERT_TRUE(body.add(records.data(), n, scores.data())) << where;
      for (size_t y = 0; y < n; ++y) {
        EXPECT_EQ(scores[y], StartScores(n)[y] + static_cast<double>(weights[y])) << where;
      }
      // Any record that names another label, or a label byte above 255, leaves the scores.
      for (size_t k = 0; k < n; ++k) {
        for (int wrong : {1, 256}) {
          std::vector<unsigned char> changed = records;
          const size_t label = (k + static_cast<size_t>(wrong)) % 65536;
          changed[k * 6] = static_cast<unsigned char>(label & 0xFF);
          changed[k * 6 + 1] = static_cast<unsigned char>(label >> 8);
          std::vector<double> untouched = StartScores(n);
          EXPECT_FALSE(body.add(changed.data(), n, untouched.data())) << where << ", record " << k;
          EXPECT_EQ(untouched, StartScores(n)) << where << ", record " << k;
        }
      }
    }
  }
  EXPECT_EQ(std::string(DenseRecordsBodies().back().name), "portable");
}

}  // namespace
}  // namespace tarsel
