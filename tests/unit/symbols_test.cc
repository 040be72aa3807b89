#include "common/symbols.h"

#include <gtest/gtest.h>

namespace tarsel {
namespace {

TEST(Symbols, EmptyTable) {
  Symbols s("t");
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.GetId("x"), -1);
  EXPECT_EQ(s.GetString(0), "");
}

TEST(Symbols, AddHandsOutSizeAsId) {
  Symbols s("t");
  EXPECT_EQ(s.Add("<eps>", 0), 0);
  EXPECT_EQ(s.Add("a"), 1);
  EXPECT_EQ(s.Add("b"), 2);
  EXPECT_EQ(s.GetId("b"), 2);
  EXPECT_EQ(s.GetString(1), "a");
}

TEST(Symbols, AddingAPresentStringMovesItsIdAndKeepsTheOldReverseEntry) {
  Symbols s("t");
  s.Add("<eps>", 0);
  s.Add("a");
  EXPECT_EQ(s.Add("a"), 2);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.GetId("a"), 2);
  EXPECT_EQ(s.GetString(1), "a");
  EXPECT_EQ(s.GetString(2), "a");
}

TEST(Symbols, SecondStringUnderAnIdInUseWinsTheReverseMap) {
  Symbols s("t");
  s.Add("x", 5);
  s.Add("y", 5);
  EXPECT_EQ(s.GetString(5), "y");
  EXPECT_EQ(s.GetId("x"), 5);
  EXPECT_EQ(s.GetId("y"), 5);
}

}  // namespace
}  // namespace tarsel
