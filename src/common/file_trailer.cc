#include "common/file_trailer.h"

#include <array>
#include <cstring>

#include "common/little_endian.h"

namespace tarsel {

namespace {

// The table of the byte-at-a-time CRC: entry b is the CRC register after shifting byte b
// through it, for the reflected polynomial 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[b] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32(const unsigned char* data, size_t size, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

FileTrailer FindTrailer(const unsigned char* data, size_t size) {
  FileTrailer trailer;
  if (size < kTrailerFooterSize) return trailer;
  const unsigned char* footer = data + size - kTrailerFooterSize;
  if (std::memcmp(footer + kTrailerMagicAt, kTrailerMagic, sizeof kTrailerMagic) != 0) {
    return trailer;
  }
  trailer.state = TrailerState::kDamaged;
  trailer.version = ReadLE32(footer + kTrailerVersionAt);
  const uint32_t length = ReadLE32(footer + kTrailerLengthAt);
  if (trailer.version == 0 || length > size - kTrailerFooterSize) return trailer;
  const size_t start = size - kTrailerFooterSize - length;
  if (Crc32(data + start, length + kTrailerCrcAt) != ReadLE32(footer + kTrailerCrcAt)) {
    return trailer;
  }
  trailer.state = TrailerState::kValid;
  trailer.start = start;
  trailer.fields = std::string_view(reinterpret_cast<const char*>(data + start), length);
  return trailer;
}

void AppendTrailer(std::string& out, std::string_view fields) {
  const size_t start = out.size();
  out.append(fields);
  out.append(reinterpret_cast<const char*>(kTrailerMagic), sizeof kTrailerMagic);
  AppendLE32(out, kTrailerVersion);
  AppendLE32(out, static_cast<uint32_t>(fields.size()));
  const auto* bytes = reinterpret_cast<const unsigned char*>(out.data());
  AppendLE32(out, Crc32(bytes + start, out.size() - start));
}

}  // namespace tarsel
