#include "common/symbols.h"

#include <gtest/gtest.h>

namespace tarsel {
namespace {

TEST(Symbols, EmptyTable) {
  Symbols s("t");
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.getId("x"), -1);
  EXPECT_EQ(s.getString(0), "");
}

TEST(Symbols, AddHandsOutSizeAsId) {
  Symbols s("t");
  EXPECT_EQ(s.add("<eps>", 0), 0);
  EXPECT_EQ(s.add("a"), 1);
  EXPECT_EQ(s.add("b"), 2);
  EXPECT_EQ(s.getId("b"), 2);
  EXPECT_EQ(s.getString(1), "a");
}

TEST(Symbols, AddingAPresentStringMovesItsIdAndKeepsTheOldReverseEntry) {
  Symbols s("t");
  s.add("<eps>", 0);
  s.add("a");
  EXPECT_EQ(s.add("a"), 2);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.getId("a"), 2);
  EXPECT_EQ(s.getString(1), "a");
  EXPECT_EQ(s.getString(2), "a");
}

TEST(Symbols, SecondStringUnderAnIdInUseWinsTheReverseMap) {
  Symbols s("t");
  s.add("x", 5);
  s.add("y", 5);
  EXPECT_EQ(s.getString(5), "y");
  EXPECT_EQ(s.getId("x"), 5);
  EXPECT_EQ(s.getId("y"), 5);
}

}  // namespace
}  // namespace tarsel
