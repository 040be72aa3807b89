#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/little_endian.h"

namespace tarsel {

// Layout of a binary lexicon file: little-endian, unaligned, offsets from the file start.
//   header (16 bytes): magic, tableOffset, slotCount, tagCount (signed)
//   slotCount slots of 10 bytes: 4 reserved, wordLength (1), wordTagCount (1), wordOffset (4)
//   entries: the word's bytes, then one byte per tag id
constexpr uint32_t kBinaryLexiconMagic = 0xBFFE1253;
constexpr size_t kBinaryLexiconHeaderSize = 16;
constexpr size_t kWordSlotSize = 10;
constexpr uint32_t kWordHashSeed = 0x132A0AB5;

struct BinaryLexiconHeader {
  uint32_t magic;
  uint32_t tableOffset;
  uint32_t slotCount;
  int32_t tagCount;
};

// MurmurHash3, x86 32-bit variant, the tail bytes taken as unsigned. Writer and reader of
// binary lexicons must agree on it.
uint32_t WordHash(std::string_view word, uint32_t seed = kWordHashSeed);

}  // namespace tarsel
