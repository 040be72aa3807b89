#include "common/feature_rows.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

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

// Words of the scripts of the shipped non-Latin models. The flags look at ASCII bytes only:
// an Armenian capital is no capital, every word of these scripts is a symbol, and only ASCII
// digits are digits. Affixes count code points: a Telugu or Devanagari vowel sign or virama
// is a character of its own, so an affix may begin or end inside a written syllable.
TEST(FeatureRows, ScriptsOtherThanLatin) {
  const struct Case {
    std::string token;
    Row row;
  } cases[] = {
      // Armenian Tiflis: a capital (U+0539) then lower case, 2 bytes a letter.
      {"Թիֆլիս", {"Թիֆլիս", "N", "N", "Y", "Թ", "Թի", "Թիֆ", "Թիֆլ", "ս", "իս", "լիս", "ֆլիս"}},
      // Armenian "and": the ligature ech-yiwn, one code point.
      {"և", {"և", "N", "N", "Y", "և", nil, nil, nil, nil, nil, nil, nil}},
      // Armenian "5th": an ASCII digit sets the digit flag in any script.
      {"5-րդ", {"5-րդ", "Y", "N", "Y", "5", "5-", "5-ր", "5-րդ", "դ", "րդ", "-րդ", nil}},
      // Uyghur bolup, Arabic script: one code point a letter, whatever its joined form.
      {"بولۇپ", {"بولۇپ", "N", "N", "Y", "ب", "بو", "بول", "بولۇ", "پ", "ۇپ", "لۇپ", "ولۇپ"}},
      // Telugu ramudu: three syllables of two code points; suffix 1 is the vowel sign u.
      {"రాముడు", {"రాముడు", "N", "N", "Y", "ర", "రా", "రామ", "రాము", "ు", "డు", "ుడు", "ముడు"}},
      // Marathi mulga, Devanagari: suffix 1 is the vowel sign aa, prefix 1 the consonant
      // without its vowel sign u.
      {"मुलगा", {"मुलगा", "N", "N", "Y", "म", "मु", "मुल", "मुलग", "ा", "गा", "लगा", "ुलगा"}},
      // Marathi pustak: prefix 4 ends with the virama of the conjunct st, suffix 3 begins with it.
      {"पुस्तक", {"पुस्तक", "N", "N", "Y", "प", "पु", "पुस", "पुस्", "क", "तक", "्तक", "स्तक"}},
      // Devanagari digits 12: no digit flag.
      {"१२", {"१२", "N", "N", "Y", "१", "१२", nil, nil, "२", nil, nil, nil}},
  };
  std::vector<std::string_view> tokens;
  for (const Case& c : cases) tokens.push_back(c.token);
  FeatureRows rows;
  rows.Reset(tokens, 1);
  for (size_t t = 0; t < tokens.size(); ++t) {
    Row built;
    BuildFeatureRow(tokens[t], built);
    EXPECT_EQ(built, cases[t].row) << "token \"" << tokens[t] << "\"";
    // The tagger's own rows, views into the token.
    Row viewed;
    for (int c = 0; c < kFeatureColumns; ++c) viewed.emplace_back(rows.ColumnAt(t, c).text);
    EXPECT_EQ(viewed, cases[t].row) << "token \"" << tokens[t] << "\"";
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
