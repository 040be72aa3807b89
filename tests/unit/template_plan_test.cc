#include "model/template_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "common/feature_rows.h"
#include "common/feature_hash.h"
#include "support/reference_scorer.h"

namespace tarsel {
namespace {

const char* const kTemplates[] = {
    "U00:%x[0,0]",
    "U01:%x[-1,0]/%x[0,0]/%x[1,0]",
    "U02:%x[-3,0]%x[3,0]",
    "U03:%x[0,1]%x[0,2]%x[0,3]",
    "U04:%x[0,4]|%x[0,5]|%x[0,6]|%x[0,7]",
    "U05:%x[0,8]|%x[0,9]|%x[0,10]|%x[0,11]",
    "U06:%x[-12,0]_%x[12,11]",
    "U07:%x[0,12]",           // invalid column inside the sentence
    "U08:%x[-1,0]/%x[0,99]",  // invalid after a valid reference
    "U09:%x[-9,99]",          // invalid column, but mostly outside the sentence
    "U10:%x[0,0]%x[0,0]%x[0,0]%x[0,0]%x[0,0]",
    "U11:a literal much longer than sixteen bytes %x[0,0] and a long suffix too, yes",
    "U12:%x[0,0]tail",
    "U",
    "",
    "Ux%x[2,4]%x[-2,8]",
    "B",
    "B01:%x[-1,0]%x[0,0]",
    "B02:%x[0,50]",
    "X unexpected %x[0,0]",
    "U13:%x[1048576,0]%x[-1048576,0]",
    "U14:\xc3\xa9%x[0,4]\xe2\x82\xac",
};

const std::vector<std::vector<std::string>> kSentences = {
    {"The"},
    {"a", "B", "12", "x-y", "Hello"},
    {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac" "12", "caf\xc3\xa9s", "\xf0\x9f\x98\x80", "\x80\x80\xff"},
    {"", "x", ""},
    {std::string(300, 'q'), "short", std::string(17, 'Z') + "\xc3\xa9", "ABCDEFGH", "abcdefghijklmnop"},
    {"Mr.", "O'Neill", "said", ",", "``", "it", "'s", "1,000", "dollars", "''", "."},
    // Either side of the longest token hashed in one pass.
    {std::string(63, 'k') + "\xc3\xa9", std::string(64, 'k'), std::string(65, 'm')},
};

// Expands every template at every row over feature rows (the fast path and the piece by
// piece one) and over the same rows as strings, and compares bytes, hash and result. Over
// feature rows nothing is printed (the load reports invalid columns); over rows of strings
// each expansion that fails on one prints its line.
TEST(TemplatePlan, FeatureRowsMatchRowsOfStrings) {
  for (const char* line : kTemplates) {
    testing::internal::CaptureStderr();
    CRFPPTemplate tpl = ParseTemplate(line);
    testing::internal::GetCapturedStderr();
    TemplatePlan plan(tpl);
    EXPECT_EQ(plan.Type(), tpl.type) << line;
    int offset, size;
    ApplyCliqueRule({tpl}, offset, size);
    for (const std::vector<std::string>& words : kSentences) {
      std::vector<std::string_view> tokens(words.begin(), words.end());
      reference::FeatureMatrix matrix;
      reference::BuildFeatureMatrix(words, matrix);
      FeatureRows newRows;
      newRows.Reset(tokens, static_cast<size_t>(size));
      struct Result {
        bool ok;
        std::string bytes;
        uint32_t hash;
      };
      std::vector<Result> expected, actual;
      // A prefix already in the output and a hash already started, as between templates.
      testing::internal::CaptureStderr();
      for (size_t row = 0; row < tokens.size(); ++row) {
        Result r{false, "prefix", 12345};
        r.ok = reference::ExpandTemplate(tpl, matrix, row, r.bytes);
        for (char c : std::string_view(r.bytes).substr(6)) r.hash = FeatureHashStep(r.hash, c);
        expected.push_back(r);
      }
      const std::string expectedErr = testing::internal::GetCapturedStderr();
      KeyBuffer buffer;
      testing::internal::CaptureStderr();
      for (size_t row = 0; row < tokens.size(); ++row) {
        buffer.Clear();
        std::memcpy(buffer.Extend(6), "prefix", 6);
        Result r{false, "", 12345};
        r.ok = plan.Append(newRows, row, buffer, r.hash);
        r.bytes.assign(buffer.View(0, buffer.size()));
        actual.push_back(r);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err, "") << line;
      const size_t failed = static_cast<size_t>(std::count_if(
          expected.begin(), expected.end(), [](const Result& r) { return !r.ok; }));
      EXPECT_EQ(static_cast<size_t>(std::count(expectedErr.begin(), expectedErr.end(), '\n')),
                failed)
          << line;
      for (size_t row = 0; row < tokens.size(); ++row) {
        const std::string where = std::string(line) + " at row " + std::to_string(row);
        EXPECT_EQ(actual[row].ok, expected[row].ok) << where;
        EXPECT_EQ(actual[row].bytes, expected[row].bytes) << where;
        EXPECT_EQ(actual[row].hash, expected[row].hash) << where;
        if (actual[row].ok) {
          // From a zero hash the result is FeatureHash of the bytes.
          uint32_t fresh = 0;
          KeyBuffer alone;
          plan.Append(newRows, row, alone, fresh);
          EXPECT_EQ(fresh, FeatureHash(alone.View(0, alone.size()))) << where;
          EXPECT_EQ(std::string(alone.View(0, alone.size())), expected[row].bytes.substr(6)) << where;
        }
      }
    }
  }
}

// A template whose pieces all read one row gives, reading a row directly, the expansion at
// the token that row is relative to; the others say they read several rows.
TEST(TemplatePlan, ReadingOneRow) {
  const std::vector<std::pair<const char*, int>> oneRow = {
      {"U00:%x[-2,0]", -2}, {"U03:%x[0,1]%x[0,2]%x[0,3]", 0}, {"U12:%x[0,0]tail", 0},
      {"U", 0},           {"Ux%x[3,4]/%x[3,11]", 3}};
  for (const auto& [line, expectedRow] : oneRow) {
    TemplatePlan plan(ParseTemplate(line));
    int row = 99;
    ASSERT_TRUE(plan.ReadsOneRow(row)) << line;
    EXPECT_EQ(row, expectedRow) << line;
    for (const std::vector<std::string>& words : kSentences) {
      std::vector<std::string_view> tokens(words.begin(), words.end());
      FeatureRows rows;
      rows.Reset(tokens, 8);
      for (size_t target = 0; target < tokens.size(); ++target) {
        KeyBuffer read;
        uint32_t hash = 7;
        plan.AppendReading(rows, target, read, hash);
        const std::string bytes(read.View(0, read.size()));
        uint32_t expected = 7;
        for (char c : bytes) expected = FeatureHashStep(expected, c);
        EXPECT_EQ(hash, expected) << line;
        const long at = static_cast<long>(target) - expectedRow;
        if (at < 0 || at >= static_cast<long>(tokens.size())) continue;
        KeyBuffer appended;
        uint32_t unused = 0;
        plan.Append(rows, static_cast<size_t>(at), appended, unused);
        EXPECT_EQ(bytes, std::string(appended.View(0, appended.size()))) << line << " " << target;
      }
    }
  }
  testing::internal::CaptureStderr();
  for (const char* line : {"U01:%x[-1,0]/%x[0,0]", "U07:%x[0,12]", "U09:%x[-9,99]"}) {
    int row = 0;
    EXPECT_FALSE(TemplatePlan(ParseTemplate(line)).ReadsOneRow(row)) << line;
  }
  testing::internal::GetCapturedStderr();
}

TEST(FeatureRows, HashedColumnsMatchColumns) {
  for (const std::vector<std::string>& words : kSentences) {
    std::vector<std::string_view> tokens(words.begin(), words.end());
    for (size_t window : {1, 3, 5, 8}) {
      FeatureRows rows;
      rows.Reset(tokens, window);
      // Rows read out of order and again, so that the ring replaces entries; the token
      // column first or last, since a row hashes in two steps.
      for (size_t pass = 0; pass < 3; ++pass) {
        for (size_t k = 0; k < tokens.size(); ++k) {
          const size_t row = pass == 1 ? tokens.size() - 1 - k : k;
          for (int i = 0; i < kFeatureColumns; ++i) {
            const int c = pass == 1 ? kFeatureColumns - 1 - i : i;
            const HashedColumn& hashed = rows.ColumnAt(row, c);
            const std::string text(hashed.text);
            EXPECT_EQ(text, TokenShape(tokens[row]).Column(tokens[row], c));
            EXPECT_EQ(hashed.hash, FeatureHash(text));
            uint32_t power = 1;
            for (size_t j = 0; j < text.size(); ++j) power *= 31u;
            EXPECT_EQ(hashed.power, power);
          }
        }
      }
    }
  }
}

TEST(KeyBuffer, GrowsAndKeepsBytes) {
  KeyBuffer buffer;
  std::string expected;
  for (size_t n : {0, 1, 7, 255, 256, 1000, 3, 5000}) {
    char* at = buffer.Extend(n);
    for (size_t i = 0; i < n; ++i) at[i] = static_cast<char>('a' + (expected.size() + i) % 26);
    for (size_t i = 0; i < n; ++i) expected += static_cast<char>('a' + expected.size() % 26);
    ASSERT_EQ(buffer.size(), expected.size());
    EXPECT_EQ(std::string(buffer.View(0, buffer.size())), expected);
  }
  buffer.Truncate(10);
  EXPECT_EQ(std::string(buffer.View(0, buffer.size())), expected.substr(0, 10));
  buffer.Clear();
  EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace tarsel
