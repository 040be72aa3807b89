#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_kinds.h"
#include "common/little_endian.h"
#include "common/symbols.h"

namespace tarsel {

// Layout of a binary lexicon file: little-endian, unaligned, offsets from the file start.
// The magic is kBinaryLexiconMagic (common/file_kinds.h).
//
//   header, 16 bytes: 0 magic  4 tableOffset  8 slotCount  12 tagCount (signed)
//   slotCount slots of 10 bytes:
//     0 four bytes that the writer may fill as it likes: never read
//     4 wordLength (8)  5 tagCount (8)
//     6 wordOffset (32), 0 for an empty slot
//   entries: the word's wordLength bytes at wordOffset, then tagCount bytes, one tag id each
//   optionally, after all of these, the trailer (common/file_trailer.h), whose fields are
//     0 the check value (TagSetCheck) of the labels of the model it was compiled for (32),
//       0 for none
//
// The first four bytes of a slot are the writer's to fill: never read. A file without a
// valid trailer, or whose trailer shares bytes with what the header points to, checks
// nothing.
//
// A word's home slot is WordHash(word) % slotCount; it stands in the first slot from there,
// wrapping at the end, that was free when it was placed, so a lookup stops at an empty
// slot or after slotCount slots: a full table is valid, if slow to miss in. The slot count
// and the fill are the writer's. The reader checks every offset and length against the
// file's size.
constexpr size_t kBinaryLexiconHeaderSize = 16;
constexpr size_t kWordSlotSize = 10;
constexpr uint32_t kWordHashSeed = 0x132A0AB5;

// Where each field stands within the header or a slot, for the accessors below and for
// tests that damage a file.
constexpr size_t kLexiconHeaderMagicAt = 0;
constexpr size_t kLexiconHeaderTableOffsetAt = 4;
constexpr size_t kLexiconHeaderSlotCountAt = 8;
constexpr size_t kLexiconHeaderTagCountAt = 12;
constexpr size_t kWordSlotWordLengthAt = 4;
constexpr size_t kWordSlotTagCountAt = 5;
constexpr size_t kWordSlotWordOffsetAt = 6;
constexpr size_t kTrailerLabelCheckAt = 0;  // within the trailer's fields
constexpr size_t kLexiconTrailerFieldsSize = 4;
static_assert(kLexiconHeaderTagCountAt + 4 == kBinaryLexiconHeaderSize);
static_assert(kWordSlotWordOffsetAt + 4 == kWordSlotSize);

struct BinaryLexiconHeader {
  uint32_t magic = kBinaryLexiconMagic;
  uint32_t tableOffset = 0;
  uint32_t slotCount = 0;
  int32_t tagCount = 0;

  // `data` must hold kBinaryLexiconHeaderSize bytes.
  static BinaryLexiconHeader Read(const unsigned char* data) {
    BinaryLexiconHeader h;
    h.magic = ReadLE32(data + kLexiconHeaderMagicAt);
    h.tableOffset = ReadLE32(data + kLexiconHeaderTableOffsetAt);
    h.slotCount = ReadLE32(data + kLexiconHeaderSlotCountAt);
    h.tagCount = static_cast<int32_t>(ReadLE32(data + kLexiconHeaderTagCountAt));
    return h;
  }
  // Over the kBinaryLexiconHeaderSize bytes of `out` from `at`, which must hold them.
  void Write(std::string& out, size_t at) const {
    SetLE32(out, at + kLexiconHeaderMagicAt, magic);
    SetLE32(out, at + kLexiconHeaderTableOffsetAt, tableOffset);
    SetLE32(out, at + kLexiconHeaderSlotCountAt, slotCount);
    SetLE32(out, at + kLexiconHeaderTagCountAt, static_cast<uint32_t>(tagCount));
  }
};

// The fields of the slot at `slot`, which must hold kWordSlotSize bytes.
inline uint8_t WordSlotWordLength(const unsigned char* slot) {
  return slot[kWordSlotWordLengthAt];
}
inline uint8_t WordSlotTagCount(const unsigned char* slot) { return slot[kWordSlotTagCountAt]; }
inline uint32_t WordSlotWordOffset(const unsigned char* slot) {
  return ReadLE32(slot + kWordSlotWordOffsetAt);
}

// A slot as the writer fills it, over the kWordSlotSize bytes of `out` from `at`; the bytes
// before wordLength are left as they are (zero in a fresh table).
struct WordSlot {
  uint8_t wordLength = 0;
  uint8_t tagCount = 0;
  uint32_t wordOffset = 0;  // 0: empty

  static WordSlot Read(const unsigned char* slot) {
    return {WordSlotWordLength(slot), WordSlotTagCount(slot), WordSlotWordOffset(slot)};
  }
  void Write(std::string& out, size_t at) const {
    out[at + kWordSlotWordLengthAt] = static_cast<char>(wordLength);
    out[at + kWordSlotTagCountAt] = static_cast<char>(tagCount);
    SetLE32(out, at + kWordSlotWordOffsetAt, wordOffset);
  }
};

// MurmurHash3, x86 32-bit variant, the tail bytes taken as unsigned. Writer and reader of
// binary lexicons must agree on it.
uint32_t WordHash(std::string_view word, uint32_t seed = kWordHashSeed);

// The check value of a tag set's labels in id order (ids 1 and up): never 0.
uint32_t TagSetCheck(const Symbols& tagset);

}  // namespace tarsel
