#include "binary_model/token_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/feature_table.h"

namespace tarsel {
namespace {

// Entries that say which token and which template they were kept for.
std::vector<RecordSpan> EntriesFor(size_t token, size_t perToken) {
  std::vector<RecordSpan> entries;
  for (size_t j = 0; j < perToken; ++j) entries.push_back({nullptr, token * 100 + j});
  return entries;
}

TEST(TokenEntries, GivesBackWhatWasKeptForThatTokenOnly) {
  const size_t perToken = 14;
  TokenEntries kept;
  kept.reset(perToken);
  // Far more tokens than places, so that many share one: a place answers only for the
  // token that last took it.
  std::vector<std::string> tokens;
  for (size_t i = 0; i < 50000; ++i) {
    std::string token = "w";
    token += std::to_string(i * 7919 % 100003);
    tokens.push_back(token);
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    kept.keep(tokens[i], FeatureHash(tokens[i]), EntriesFor(i, perToken).data());
    const RecordSpan* found = kept.find(tokens[i], FeatureHash(tokens[i]));
    ASSERT_NE(found, nullptr) << tokens[i];
    EXPECT_EQ(found[perToken - 1].count, i * 100 + perToken - 1);
  }
  size_t stillKept = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const RecordSpan* found = kept.find(tokens[i], FeatureHash(tokens[i]));
    if (found == nullptr) continue;
    ++stillKept;
    for (size_t j = 0; j < perToken; ++j) ASSERT_EQ(found[j].count, i * 100 + j) << tokens[i];
  }
  EXPECT_GT(stillKept, 1000u);
  EXPECT_LT(stillKept, tokens.size());
  // A token that only shares a place, or a hash, is not the token kept there.
  EXPECT_EQ(kept.find("never kept", FeatureHash(tokens.back())), nullptr);
  std::string longer = tokens.back();
  longer += 'x';
  EXPECT_EQ(kept.find(longer, FeatureHash(tokens.back())), nullptr);
  kept.reset(perToken);
  EXPECT_EQ(kept.find(tokens.back(), FeatureHash(tokens.back())), nullptr);
}

TEST(TokenEntries, KeepsNothingItCannotHold) {
  TokenEntries kept;
  const std::vector<RecordSpan> entries = EntriesFor(1, 3);
  const std::string longest(TokenEntries::kMaxToken, 'a');
  const std::string tooLong(TokenEntries::kMaxToken + 1, 'a');
  kept.reset(3);
  for (const std::string& token : {std::string(), longest, tooLong}) {
    kept.keep(token, FeatureHash(token), entries.data());
  }
  EXPECT_EQ(kept.find("", FeatureHash("")), nullptr);
  EXPECT_NE(kept.find(longest, FeatureHash(longest)), nullptr);
  EXPECT_EQ(kept.find(tooLong, FeatureHash(tooLong)), nullptr);
  // Without templates of the token's own columns nothing is kept at all.
  kept.reset(0);
  kept.keep("a", FeatureHash("a"), entries.data());
  EXPECT_EQ(kept.find("a", FeatureHash("a")), nullptr);
}

}  // namespace
}  // namespace tarsel
