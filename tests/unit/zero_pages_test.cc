#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/file_descriptor.h"

namespace tarsel {
namespace {

// A small block keeps its size; a block of 2 MB or more starts on a 2 MB boundary and is
// whole 2 MB. Every byte reads zero and can be written, the last one too: trimming the
// mapping to its boundary must not cut into the block.
TEST(ZeroPages, GivesZeroedWritableBlocksAlignedWhereLarge) {
  constexpr size_t kHuge = size_t{2} << 20;
  struct Case {
    size_t asked;
    size_t size;
    bool aligned;
  };
  for (const Case& c : {Case{100, 100, false}, Case{kHuge, kHuge, true},
                        Case{5 * kHuge + 1, 6 * kHuge, true}}) {
    ZeroPages memory;
    ASSERT_TRUE(memory.Allocate(c.asked));
    EXPECT_EQ(memory.size(), c.size) << c.asked;
    if (c.aligned) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.data()) % kHuge, 0u) << c.asked;
    }
    const unsigned char* data = memory.data();
    size_t nonzero = 0;
    for (size_t i = 0; i < memory.size(); ++i) nonzero += data[i] != 0;
    EXPECT_EQ(nonzero, 0u) << c.asked;
    std::memset(memory.data(), 0xAB, memory.size());
    EXPECT_EQ(memory.data()[memory.size() - 1], 0xAB);
  }
}

TEST(ZeroPages, AllocatingAgainGivesAFreshBlock) {
  ZeroPages memory;
  ASSERT_TRUE(memory.Allocate(size_t{3} << 20));
  std::memset(memory.data(), 1, memory.size());
  ASSERT_TRUE(memory.Allocate(size_t{3} << 20));
  EXPECT_EQ(memory.data()[0], 0);
  memory.Reset();
  EXPECT_EQ(memory.data(), nullptr);
  EXPECT_EQ(memory.size(), 0u);
}

}  // namespace
}  // namespace tarsel
