#include "model/feature_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/reference_scorer.h"

namespace tarsel {
namespace {

// Keys of every length up to a few words (the records pad keys to whole words), the empty
// key, bytes of 0x80 and above, and pairs of keys with the same hash.
std::vector<std::string> Keys() {
  std::vector<std::string> keys = {"Xa", "YB", "", "B", "U02:the", "U02:th\xc3\xa9", "abc"};
  EXPECT_EQ(FeatureHash("Xa"), FeatureHash("YB"));
  for (int i = 0; i < 3000; ++i) {
    std::string key = "U";
    key += std::to_string(i % 37);
    key += ':';
    key += std::to_string(i);
    keys.push_back(key);
  }
  // Lengths either side of the word compares (4, 8, 16, 32 bytes).
  for (size_t n = 1; n <= 40; ++n) keys.push_back(std::string(n, 'k'));
  return keys;
}

TEST(FeatureTable, FindsWhatWasInsertedThroughGrowth) {
  const std::vector<std::string> keys = Keys();
  FeatureTable table;
  for (size_t i = 0; i < keys.size(); ++i) table[keys[i]] = static_cast<int>(i) - 5;
  ASSERT_EQ(table.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const int* id = table.Find(keys[i]);
    ASSERT_NE(id, nullptr) << keys[i];
    EXPECT_EQ(*id, static_cast<int>(i) - 5) << keys[i];
    EXPECT_EQ(reference::IdOf(table, keys[i]), static_cast<int>(i) - 5);
  }
  std::vector<std::string> absentKeys = {"Xb", "U02:th", "U02:thee", std::string(41, 'k'), "C"};
  // One byte changed at each end of keys of every length: the same length, other bytes.
  for (size_t n = 1; n <= 40; ++n) {
    std::string key(n, 'k');
    key[n - 1] = 'j';
    absentKeys.push_back(key);
    key[n - 1] = 'k';
    key[0] = 'j';
    absentKeys.push_back(key);
  }
  for (const std::string& absent : absentKeys) {
    EXPECT_EQ(table.Find(absent), nullptr) << absent;
    EXPECT_EQ(table.Count(absent), 0u);
  }
  EXPECT_THROW(reference::IdOf(table, "absent"), std::out_of_range);
  // A second insertion finds the first.
  table["YB"] = 77;
  EXPECT_EQ(table.size(), keys.size());
  EXPECT_EQ(reference::IdOf(table, "YB"), 77);
  EXPECT_EQ(reference::IdOf(table, "Xa"), 0 - 5);
}

TEST(FeatureTable, ErasedKeysAreGoneAndIterationSkipsThem) {
  const std::vector<std::string> keys = Keys();
  FeatureTable table;
  for (size_t i = 0; i < keys.size(); ++i) table[keys[i]] = static_cast<int>(i);
  // Erase every third key while iterating, as the model reader does.
  size_t visited = 0;
  for (const auto [key, id] : table) {
    EXPECT_EQ(std::string(key), keys[static_cast<size_t>(id)]);
    if (id % 3 == 0) {
      EXPECT_TRUE(table.Erase(key));
    }
    ++visited;
  }
  EXPECT_EQ(visited, keys.size());
  EXPECT_FALSE(table.Erase(keys[0]));
  std::vector<std::pair<std::string, int>> left;
  for (const auto [key, id] : table) left.emplace_back(std::string(key), id);
  ASSERT_EQ(left.size(), table.size());
  size_t next = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool erased = i % 3 == 0;
    EXPECT_EQ(table.Find(keys[i]) == nullptr, erased) << keys[i];
    if (erased) continue;
    // Insertion order.
    ASSERT_LT(next, left.size());
    EXPECT_EQ(left[next].first, keys[i]);
    EXPECT_EQ(left[next].second, static_cast<int>(i));
    ++next;
  }
  // "YB", placed after "Xa" with the same hash, is still found past the erased "Xa".
  EXPECT_EQ(table.Find("Xa"), nullptr);
  ASSERT_NE(table.Find("YB"), nullptr);
  // An erased key inserted again starts from 0.
  EXPECT_EQ(table["Xa"], 0);
  EXPECT_EQ(table.Count("Xa"), 1u);
}

// The loader prefetches home slots a batch ahead of their inserts, so a reserved table must
// not move its slots while it fills up to what was reserved, erased keys counted.
TEST(FeatureTable, ReservedRoomTakesItsKeysWithoutMoving) {
  const std::vector<std::string> keys = Keys();
  FeatureTable table;
  table["first"] = 1;
  table.Erase("first");
  table.Reserve(keys.size());
  const void* slots = table.ProbeAddress(0);
  for (size_t i = 0; i < keys.size(); ++i) table.Entry(keys[i], FeatureHash(keys[i])) = static_cast<int>(i);
  EXPECT_EQ(table.ProbeAddress(0), slots);
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(reference::IdOf(table, keys[i]), static_cast<int>(i));
  table["one more"] = 7;  // and more past it
  EXPECT_EQ(reference::IdOf(table, "one more"), 7);
}

}  // namespace
}  // namespace tarsel
