#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarsel {

// The binary files' integers and floats: little-endian, unaligned. The reads compile to one
// load on a little-endian host; scoring reads one per weight record.
inline uint16_t ReadLE16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline float ReadLEFloat(const unsigned char* p) {
  const uint32_t bits = ReadLE32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline double ReadLEDouble(const unsigned char* p) {
  const uint64_t bits = static_cast<uint64_t>(ReadLE32(p)) |
                        (static_cast<uint64_t>(ReadLE32(p + 4)) << 32);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The writers' side: put a value at byte `at` of `out` (which must hold it), or append it.
inline void SetLE16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
inline void SetLE32(std::string& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void AppendLE16(std::string& out, uint16_t v) {
  out.append(2, '\0');
  SetLE16(out, out.size() - 2, v);
}
inline void AppendLE32(std::string& out, uint32_t v) {
  out.append(4, '\0');
  SetLE32(out, out.size() - 4, v);
}
inline void AppendLEFloat(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendLE32(out, bits);
}
inline void AppendLEDouble(std::string& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendLE32(out, static_cast<uint32_t>(bits));
  AppendLE32(out, static_cast<uint32_t>(bits >> 32));
}

}  // namespace tarsel
