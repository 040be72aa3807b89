#include "common/feature_rows.h"

#include <gtest/gtest.h>

#include "support/reference_scorer.h"

namespace tarsel {
namespace {

using Row = std::vector<std::string>;
constexpr const char* nil = "__nil__";

TEST(FeatureRows, Columns) {
  struct Case {
    std::string token;
    Row row;
  } cases[] = {
      {"Paris", {"Paris", "N", "Y", "N", "P", "Pa", "Par", "Pari", "s", "is", "ris", "aris"}},
      {"Rome", {"Rome", "N", "Y", "N", "R", "Ro", "Rom", "Rome", "e", "me", "ome", nil}},
      {"a", {"a", "N", "N", "N", "a", nil, nil, nil, nil, nil, nil, nil}},
      {"\xc3\xa9t\xc3\xa9",
       {"\xc3\xa9t\xc3\xa9", "N", "N", "Y", "\xc3\xa9", "\xc3\xa9t", "\xc3\xa9t\xc3\xa9", nil,
        "\xc3\xa9", "t\xc3\xa9", nil, nil}},
      {"3,5", {"3,5", "Y", "N", "Y", "3", "3,", "3,5", nil, "5", ",5", nil, nil}},
      // The capital flag needs two bytes, upper then lower case.
      {"A", {"A", "N", "N", "N", "A", nil, nil, nil, nil, nil, nil, nil}},
      {"ABC", {"ABC", "N", "N", "N", "A", "AB", "ABC", nil, "C", "BC", nil, nil}},
      // A non-ASCII capital is a symbol, not a capital.
      {"\xc3\x89te", {"\xc3\x89te", "N", "N", "Y", "\xc3\x89", "\xc3\x89t", "\xc3\x89te", nil, "e", "te", nil, nil}},
      {"well-known",
       {"well-known", "N", "N", "Y", "w", "we", "wel", "well", "n", "wn", "own", "nown"}},
      // A lone continuation byte where a character would start is a character of its own.
      {"\x80" "ab", {"\x80" "ab", "N", "N", "Y", "\x80", "\x80" "a", "\x80" "ab", nil, "b", "ab", nil, nil}},
      // A truncated sequence ends at the end of the token.
      {"x\xe2\x82", {"x\xe2\x82", "N", "N", "Y", "x", "x\xe2\x82", nil, nil, "\xe2\x82", nil, nil, nil}},
      {"", {"", "N", "N", "N", nil, nil, nil, nil, nil, nil, nil, nil}},
  };
  for (const Case& c : cases) {
    Row row = {"stale"};
    BuildFeatureRow(c.token, row);
    EXPECT_EQ(row, c.row) << "token \"" << c.token << "\"";
  }
}

TEST(FeatureRows, MatrixHasOneRowPerTokenAndReusesRows) {
  reference::FeatureMatrix matrix;
  reference::BuildFeatureMatrix({"The", "cat", "sat"}, matrix);
  ASSERT_EQ(matrix.size(), 3u);
  EXPECT_EQ(matrix[2][0], "sat");
  reference::BuildFeatureMatrix({"a"}, matrix);
  ASSERT_EQ(matrix.size(), 1u);
  EXPECT_EQ(matrix[0], (Row{"a", "N", "N", "N", "a", nil, nil, nil, nil, nil, nil, nil}));
  reference::BuildFeatureMatrix({}, matrix);
  EXPECT_TRUE(matrix.empty());
}

}  // namespace
}  // namespace tarsel
