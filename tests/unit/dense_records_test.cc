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

size_t AddOne(const DenseRecordsBody& body, const std::vector<unsigned char>& records, size_t n,
              double* scores) {
  const RecordSpan entry{records.data(), n};
  return body.add(&entry, 1, n, records.data() + records.size(), scores);
}

TEST(DenseRecords, EveryBodyAddsLabelOrderOnly) {
  for (const DenseRecordsBody& body : DenseRecordsBodies()) {
    // Across the widths of every body: groups of four, pairs, a single record; and wide
    // tag sets, added a block of labels at a time.
    std::vector<size_t> widths;
    for (size_t n = 1; n <= 21; ++n) widths.push_back(n);
    for (size_t n : {32, 39, 104}) widths.push_back(n);
    for (size_t n : widths) {
      const std::string where = std::string(body.name) + ", " + std::to_string(n) + " labels";
      std::vector<float> weights;
      const std::vector<unsigned char> records = Records(n, weights);
      std::vector<double> scores = StartScores(n);
      ASSERT_EQ(AddOne(body, records, n, scores.data()), 1u) << where;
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
          EXPECT_EQ(AddOne(body, changed, n, untouched.data()), 0u) << where << ", record " << k;
          EXPECT_EQ(untouched, StartScores(n)) << where << ", record " << k;
        }
      }
      // Too few records, or too little room after them, is not the dense form either.
      std::vector<double> untouched = StartScores(n);
      const RecordSpan fewer{records.data(), n - 1};
      EXPECT_EQ(body.add(&fewer, 1, n, records.data() + records.size(), untouched.data()), 0u);
      const RecordSpan whole{records.data(), n};
      EXPECT_EQ(body.add(&whole, 1, n, records.data() + records.size() - 1, untouched.data()), 0u);
      EXPECT_EQ(untouched, StartScores(n)) << where;
    }
  }
  EXPECT_EQ(std::string(DenseRecordsBodies().back().name), "portable");
}

// A run of entries is added in order up to the first that is not dense.
TEST(DenseRecords, EveryBodyStopsAtTheFirstOtherEntry) {
  for (size_t n : {12, 104}) {
    std::vector<float> weights;
    const std::vector<unsigned char> records = Records(n, weights);
    std::vector<unsigned char> sparse = records;
    sparse[6] = 5;  // record 1 names label 5
    for (const DenseRecordsBody& body : DenseRecordsBodies()) {
      const RecordSpan entries[] = {{records.data(), n}, {records.data(), n}, {sparse.data(), n},
                                    {records.data(), n}};
      std::vector<double> scores = StartScores(n);
      const unsigned char* end = records.data() + records.size();
      EXPECT_EQ(body.add(entries, 2, n, end, scores.data()), 2u) << body.name;
      for (size_t y = 0; y < n; ++y) {
        const double w = static_cast<double>(weights[y]);
        EXPECT_EQ(scores[y], (StartScores(n)[y] + w) + w) << body.name;
      }
      // Within one buffer, so that the run is stopped by the sparse entry itself.
      std::vector<unsigned char> run(records.begin(), records.end() - kDenseRecordsSlack);
      run.insert(run.end(), records.begin(), records.end() - kDenseRecordsSlack);
      run.insert(run.end(), sparse.begin(), sparse.end());
      const size_t bytes = n * 6;
      const RecordSpan inRun[] = {{run.data(), n}, {run.data() + bytes, n},
                                  {run.data() + 2 * bytes, n}};
      std::vector<double> two = StartScores(n);
      EXPECT_EQ(body.add(inRun, 3, n, run.data() + run.size(), two.data()), 2u) << body.name;
      EXPECT_EQ(two, scores) << body.name;
      std::vector<double> again = StartScores(n);
      EXPECT_EQ(body.add(entries + 2, 2, n, sparse.data() + sparse.size(), again.data()), 0u);
      EXPECT_EQ(again, StartScores(n)) << body.name;
    }
  }
}

}  // namespace
}  // namespace tarsel
