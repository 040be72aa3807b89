#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarsel {

// The trailer that a binary model or lexicon ends with: facts that the layouts gained
// after readers of them were out, placed after everything the header points to, so that
// those readers never meet it. Read from the file's end:
//
//   fields (length bytes)  magic (8)  version (32)  length (32)  CRC-32 (32)
//
// The last 20 bytes are the footer. The CRC-32 (the IEEE polynomial, reflected, as zlib
// and PNG compute it) covers every byte of the trailer before it, fields and footer. A
// version only adds fields after those of the versions before it, so a reader takes the
// fields it knows and skips the rest. A file written without a trailer ends in its own
// data: the 8-byte magic at the footer's place and a matching CRC-32 do not come about by
// chance.
constexpr unsigned char kTrailerMagic[8] = {0x89, 'r', 'u', 'd', 'T', 'R', 'L', 0x0A};
constexpr size_t kTrailerFooterSize = 20;
constexpr size_t kTrailerMagicAt = 0;  // within the footer
constexpr size_t kTrailerVersionAt = 8;
constexpr size_t kTrailerLengthAt = 12;
constexpr size_t kTrailerCrcAt = 16;
static_assert(kTrailerCrcAt + 4 == kTrailerFooterSize);
constexpr uint32_t kTrailerVersion = 1;

enum class TrailerState {
  kAbsent,   // the file does not end with the trailer's magic
  kDamaged,  // it does, but the length, the version or the CRC-32 does not hold
  kInData,   // whole, but some of its bytes are also bytes that the header points to
  kValid,
};

struct FileTrailer {
  TrailerState state = TrailerState::kAbsent;
  uint32_t version = 0;
  size_t start = 0;           // offset of the trailer's first byte, when valid
  std::string_view fields{};  // when valid
};

// The trailer that the `size` bytes at `data` end with, if any: kValid, kDamaged or
// kAbsent. Whether it lies clear of the data is the file's reader's to check.
FileTrailer FindTrailer(const unsigned char* data, size_t size);

// Appends to `out` a trailer of the current version holding `fields`.
void AppendTrailer(std::string& out, std::string_view fields);

// The CRC-32 of `size` bytes, continuing from `crc` (0 to start).
uint32_t Crc32(const unsigned char* data, size_t size, uint32_t crc = 0);

}  // namespace tarsel
