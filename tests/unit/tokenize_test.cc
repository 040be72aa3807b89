/*
 * Checks that Tokenize cuts a string at the bytes of a delimiter set and gives no empty tokens.
 * The first test sends each text through twice, once into strings and once into string views, and
 * expects the same pieces. The second passes other delimiter sets.
 */
#include "common/tokenize.h"

#include <gtest/gtest.h>

namespace tarsel {
namespace {

TEST(Tokenize, SplitsOnDelimitersOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"empty", "", {}},
      {"spaces only", "   ", {}},
      {"leading, repeated and trailing spaces", "  the   cat  ", {"the", "cat"}},
      {"a tab stays inside its token", "the\tcat dog", {"the\tcat", "dog"}},
      {"a carriage return stays at the end", "the cat\r", {"the", "cat\r"}},
      {"NUL and high bytes are token bytes", std::string("a\0b \xff", 5), {std::string("a\0b", 3), "\xff"}},
  };
  for (const Case& c : cases) {
    // Five stale entries against at most two expected tokens: a call that appended, or left an old
    // tail in place, would fail.
    std::vector<std::string> tokens = {"stale", "entries", "here", "and", "more"};
    Tokenize(c.text, tokens, " ");
    EXPECT_EQ(tokens, c.tokens) << c.name;
    std::vector<std::string_view> views = {"stale"};
    Tokenize(c.text, views, " ");
    EXPECT_EQ(std::vector<std::string>(views.begin(), views.end()), c.tokens) << c.name;
  }
}

TEST(Tokenize, TabDelimiterSetGivesNoEmptyNames) {
  std::vector<std::string> names;
  Tokenize("\tX\t\tY\t", names, "\t");
  EXPECT_EQ(names, (std::vector<std::string>{"X", "Y"}));
  // Any byte of the set splits, a high one included.
  Tokenize("a\xe9" "b c\td", names, "\t\xe9");
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b c", "d"}));
}

}  // namespace
}  // namespace tarsel
