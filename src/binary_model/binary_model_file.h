#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/feature_hash.h"
#include "common/little_endian.h"

namespace tarsel {

// Layout of a binary model file: little-endian, unaligned, offsets from the file start.
//   header (28 bytes), template lines, label lines, a table of 12-byte slots, entries.
// Each entry is a feature string followed by its weight records: 8-byte pair records
// (previous label, label, weight) for a string that begins with "B", 6-byte label records
// (label, weight) for any other.
constexpr uint32_t kBinaryModelMagic = 0x132A0AB5;
constexpr size_t kBinaryModelHeaderSize = 28;
constexpr size_t kFeatureSlotSize = 12;
constexpr size_t kLabelRecordSize = 6;
constexpr size_t kPairRecordSize = 8;
constexpr size_t kMaxBinaryModelLabels = 65536;

struct BinaryModelHeader {
  uint32_t magic;
  uint32_t templatesOffset;
  uint32_t templateCount;
  uint32_t labelsOffset;
  uint32_t labelCount;
  uint32_t tableOffset;
  uint32_t slotCount;
};

// One slot of the feature table; keyOffset 0 marks an empty slot.
struct FeatureSlot {
  uint16_t keyLength;
  uint16_t recordCount;
  uint32_t keyOffset;
};

}  // namespace tarsel
