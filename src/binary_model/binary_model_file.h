#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/feature_hash.h"
#include "common/file_kinds.h"
#include "common/little_endian.h"

namespace tarsel {

// Layout of a binary model file: little-endian, unaligned, offsets from the file start.
// The magic is kBinaryModelMagic (common/file_kinds.h).
//
//   header, 28 bytes: seven 32-bit fields
//     0 magic  4 templatesOffset  8 templateCount  12 labelsOffset  16 labelCount
//     20 tableOffset  24 slotCount
//   templateCount template lines and labelCount label lines, each ended by '\n'
//   the feature table: slotCount slots of 12 bytes
//     0 four bytes that the writer may fill as it likes: never read
//     4 keyLength (16)  6 recordCount (16)  8 keyOffset (32), 0 for an empty slot
//   entries: a feature string (keyLength bytes at keyOffset), then its recordCount records:
//     a string that begins with "B" has 8-byte pair records
//       0 previous (16)  2 label (16)  4 weight (float)
//     any other 6-byte label records
//       0 label (16)  2 weight (float)
//   optionally, after all of these, the trailer (common/file_trailer.h), whose fields are
//     0 cost-factor (IEEE double)
//
// A feature's home slot is FeatureHash(string) % slotCount; it stands in the first slot
// from there, wrapping at the end, that was free when it was placed, so a lookup stops at
// an empty slot or after slotCount slots: a full table is valid, if slow to miss in. The
// slot count and the fill are the writer's. Readers check every offset and count against
// the file's size. A file without a valid trailer, or whose trailer shares bytes with what
// the header points to, has cost-factor 1.
constexpr size_t kBinaryModelHeaderSize = 28;
constexpr size_t kFeatureSlotSize = 12;
constexpr size_t kLabelRecordSize = 6;
constexpr size_t kPairRecordSize = 8;
constexpr size_t kMaxBinaryModelLabels = 65536;

// Whether the entry of feature string `key` holds pair records rather than label records.
inline bool IsPairKey(std::string_view key) { return !key.empty() && key[0] == 'B'; }

// Where each field stands within its header, slot or record, for the accessors below and
// for code that must address a field's bytes (vector loads, tests that damage a file).
constexpr size_t kHeaderMagicAt = 0;
constexpr size_t kHeaderTemplatesOffsetAt = 4;
constexpr size_t kHeaderTemplateCountAt = 8;
constexpr size_t kHeaderLabelsOffsetAt = 12;
constexpr size_t kHeaderLabelCountAt = 16;
constexpr size_t kHeaderTableOffsetAt = 20;
constexpr size_t kHeaderSlotCountAt = 24;
constexpr size_t kSlotKeyLengthAt = 4;
constexpr size_t kSlotRecordCountAt = 6;
constexpr size_t kSlotKeyOffsetAt = 8;
constexpr size_t kLabelRecordLabelAt = 0;
constexpr size_t kLabelRecordWeightAt = 2;
constexpr size_t kPairRecordPreviousAt = 0;
constexpr size_t kPairRecordLabelAt = 2;
constexpr size_t kPairRecordWeightAt = 4;
constexpr size_t kTrailerCostFactorAt = 0;  // within the trailer's fields
constexpr size_t kModelTrailerFieldsSize = 8;
static_assert(kHeaderSlotCountAt + 4 == kBinaryModelHeaderSize);
static_assert(kSlotKeyOffsetAt + 4 == kFeatureSlotSize);
static_assert(kLabelRecordWeightAt + 4 == kLabelRecordSize);
static_assert(kPairRecordWeightAt + 4 == kPairRecordSize);

struct BinaryModelHeader {
  uint32_t magic = kBinaryModelMagic;
  uint32_t templatesOffset = 0;
  uint32_t templateCount = 0;
  uint32_t labelsOffset = 0;
  uint32_t labelCount = 0;
  uint32_t tableOffset = 0;
  uint32_t slotCount = 0;

  // `data` must hold kBinaryModelHeaderSize bytes.
  static BinaryModelHeader Read(const unsigned char* data) {
    BinaryModelHeader h;
    h.magic = ReadLE32(data + kHeaderMagicAt);
    h.templatesOffset = ReadLE32(data + kHeaderTemplatesOffsetAt);
    h.templateCount = ReadLE32(data + kHeaderTemplateCountAt);
    h.labelsOffset = ReadLE32(data + kHeaderLabelsOffsetAt);
    h.labelCount = ReadLE32(data + kHeaderLabelCountAt);
    h.tableOffset = ReadLE32(data + kHeaderTableOffsetAt);
    h.slotCount = ReadLE32(data + kHeaderSlotCountAt);
    return h;
  }
  // Over the kBinaryModelHeaderSize bytes of `out` from `at`, which must hold them.
  void Write(std::string& out, size_t at) const {
    SetLE32(out, at + kHeaderMagicAt, magic);
    SetLE32(out, at + kHeaderTemplatesOffsetAt, templatesOffset);
    SetLE32(out, at + kHeaderTemplateCountAt, templateCount);
    SetLE32(out, at + kHeaderLabelsOffsetAt, labelsOffset);
    SetLE32(out, at + kHeaderLabelCountAt, labelCount);
    SetLE32(out, at + kHeaderTableOffsetAt, tableOffset);
    SetLE32(out, at + kHeaderSlotCountAt, slotCount);
  }
};

// The fields of the slot at `slot`, which must hold kFeatureSlotSize bytes. Each is one
// load: the tagger reads them in its innermost loop.
inline uint16_t SlotKeyLength(const unsigned char* slot) {
  return ReadLE16(slot + kSlotKeyLengthAt);
}
inline uint16_t SlotRecordCount(const unsigned char* slot) {
  return ReadLE16(slot + kSlotRecordCountAt);
}
inline uint32_t SlotKeyOffset(const unsigned char* slot) {
  return ReadLE32(slot + kSlotKeyOffsetAt);
}

// A slot as the writer fills it, over the kFeatureSlotSize bytes of `out` from `at`; the
// bytes before keyLength are left as they are (zero in a fresh table).
struct FeatureSlot {
  uint16_t keyLength = 0;
  uint16_t recordCount = 0;
  uint32_t keyOffset = 0;  // 0: empty

  static FeatureSlot Read(const unsigned char* slot) {
    return {SlotKeyLength(slot), SlotRecordCount(slot), SlotKeyOffset(slot)};
  }
  void Write(std::string& out, size_t at) const {
    SetLE16(out, at + kSlotKeyLengthAt, keyLength);
    SetLE16(out, at + kSlotRecordCountAt, recordCount);
    SetLE32(out, at + kSlotKeyOffsetAt, keyOffset);
  }
};

// The fields of the record at `record`, which must hold the record's size in bytes.
inline uint16_t LabelRecordLabel(const unsigned char* record) {
  return ReadLE16(record + kLabelRecordLabelAt);
}
inline float LabelRecordWeight(const unsigned char* record) {
  return ReadLEFloat(record + kLabelRecordWeightAt);
}
inline uint16_t PairRecordPrevious(const unsigned char* record) {
  return ReadLE16(record + kPairRecordPreviousAt);
}
inline uint16_t PairRecordLabel(const unsigned char* record) {
  return ReadLE16(record + kPairRecordLabelAt);
}
inline float PairRecordWeight(const unsigned char* record) {
  return ReadLEFloat(record + kPairRecordWeightAt);
}

// The writer's side: a record appended to `out`, its fields in the order above.
inline void AppendLabelRecord(std::string& out, uint16_t label, float weight) {
  AppendLE16(out, label);
  AppendLEFloat(out, weight);
}
inline void AppendPairRecord(std::string& out, uint16_t previous, uint16_t label, float weight) {
  AppendLE16(out, previous);
  AppendLE16(out, label);
  AppendLEFloat(out, weight);
}

}  // namespace tarsel
