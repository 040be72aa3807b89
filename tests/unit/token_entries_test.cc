#include "model/token_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/feature_hash.h"

namespace tarsel {
namespace {

// Entries that say which token and which template they were kept for; every third one
// empty, as where nothing is found.
std::vector<PackedEntry> EntriesFor(size_t token, size_t perToken) {
  std::vector<PackedEntry> entries;
  for (size_t j = 0; j < perToken; ++j) {
    entries.push_back(j % 3 == 2 ? PackedEntry{0, 0}
                                 : PackedEntry{static_cast<uint32_t>(j),
                                               static_cast<uint32_t>(token * 100 + j)});
  }
  return entries;
}

void Keep(TokenEntries& kept, const std::string& token, uint32_t hash,
          const std::vector<PackedEntry>& entries) {
  if (PackedEntry* to = kept.Keep(token, hash)) std::copy(entries.begin(), entries.end(), to);
}

// The entries kept for `token`, or none.
std::vector<PackedEntry> Found(TokenEntries& kept, const std::string& token, size_t perToken,
                               uint32_t hash) {
  const PackedEntry* found = kept.Find(token, hash);
  return found == nullptr ? std::vector<PackedEntry>() : std::vector<PackedEntry>(found, found + perToken);
}
std::vector<PackedEntry> Found(TokenEntries& kept, const std::string& token, size_t perToken) {
  return Found(kept, token, perToken, FeatureHash(token));
}

TEST(TokenEntries, GivesBackWhatWasKeptForThatTokenOnly) {
  const size_t perToken = 14;
  TokenEntries kept;
  kept.Reset(perToken);
  // Far more tokens than places, so that many share one: a place answers only for the
  // token that last took it.
  std::vector<std::string> tokens;
  for (size_t i = 0; i < 50000; ++i) {
    std::string token = "w";
    token += std::to_string(i * 7919 % 100003);
    tokens.push_back(token);
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    Keep(kept, tokens[i], FeatureHash(tokens[i]), EntriesFor(i, perToken));
    const std::vector<PackedEntry> found = Found(kept, tokens[i], perToken);
    ASSERT_EQ(found.size(), perToken) << tokens[i];
    EXPECT_EQ(found[perToken - 1].count, i * 100 + perToken - 1);
  }
  size_t stillKept = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::vector<PackedEntry> found = Found(kept, tokens[i], perToken);
    if (found.empty()) continue;
    ++stillKept;
    const std::vector<PackedEntry> expected = EntriesFor(i, perToken);
    for (size_t j = 0; j < perToken; ++j) {
      ASSERT_EQ(found[j].count, expected[j].count) << tokens[i];
      if (expected[j].count > 0) {
        ASSERT_EQ(found[j].offset, expected[j].offset) << tokens[i];
      }
    }
  }
  EXPECT_GT(stillKept, 1000u);
  EXPECT_LT(stillKept, tokens.size());
  // A token that only shares a place, or a hash, is not the token kept there.
  EXPECT_TRUE(Found(kept, "never kept", perToken, FeatureHash(tokens.back())).empty());
  std::string longer = tokens.back();
  longer += 'x';
  EXPECT_TRUE(Found(kept, longer, perToken, FeatureHash(tokens.back())).empty());
  kept.Reset(perToken);
  EXPECT_TRUE(Found(kept, tokens.back(), perToken).empty());
}

// Texts given one hash share a set. It holds kWays of them at once, a text kept again
// keeps its one place, and a new text takes the place of one not found since the clock
// hand last passed: a word found between each two new ones stays however many come, while
// one never found is gone after kWays more.
TEST(TokenEntries, KeepsTheWordsFoundOftenWhileRareOnesComeAndGo) {
  const size_t perToken = 2;
  const uint32_t hash = 12345;
  const auto keep = [&](TokenEntries& kept, const std::string& token, size_t id) {
    Keep(kept, token, hash, EntriesFor(id, perToken));
  };
  const auto found = [&](TokenEntries& kept, const std::string& token) {
    const std::vector<PackedEntry> entries = Found(kept, token, perToken, hash);
    return entries.empty() ? 0 : entries[0].count / 100;
  };
  const auto name = [](const char* prefix, size_t i) {
    std::string text = prefix;
    text += std::to_string(i);
    return text;
  };
  TokenEntries kept;
  kept.Reset(perToken);
  for (size_t i = 1; i < TokenEntries::kWays; ++i) keep(kept, name("w", i), i);
  keep(kept, "w1", 7);
  keep(kept, "last", 9);
  EXPECT_EQ(found(kept, "w1"), 7u);
  for (size_t i = 2; i < TokenEntries::kWays; ++i) {
    EXPECT_EQ(found(kept, name("w", i)), i) << i;
  }
  EXPECT_EQ(found(kept, "last"), 9u);

  kept.Reset(perToken);
  keep(kept, "frequent", 1);
  keep(kept, "rare", 2);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(found(kept, "frequent"), 1u) << i;
    if (i == TokenEntries::kWays - 1) {
      EXPECT_EQ(found(kept, "rare"), 0u);
    }
    keep(kept, name("new", i), 3 + i);
  }
  EXPECT_EQ(found(kept, "frequent"), 1u);
  EXPECT_EQ(found(kept, "new19"), 22u);
}

TEST(TokenEntries, KeepsNothingItCannotHold) {
  TokenEntries kept;
  const std::vector<PackedEntry> entries = EntriesFor(1, 3);
  const std::string longest(TokenEntries::kMaxToken, 'a');
  const std::string tooLong(TokenEntries::kMaxToken + 1, 'a');
  kept.Reset(3);
  for (const std::string& token : {std::string(), longest, tooLong}) {
    Keep(kept, token, FeatureHash(token), entries);
  }
  EXPECT_TRUE(Found(kept, "", 3).empty());
  EXPECT_EQ(Found(kept, longest, 3).size(), 3u);
  EXPECT_TRUE(Found(kept, tooLong, 3).empty());
  // Without templates of one row nothing is kept at all.
  kept.Reset(0);
  Keep(kept, "a", FeatureHash("a"), entries);
  EXPECT_TRUE(Found(kept, "a", 0).empty());
}

}  // namespace
}  // namespace tarsel
