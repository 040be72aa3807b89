#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarsel {

// The hash every feature string gets while it is built: h = h * 31 + byte, the byte taken
// as signed, modulo 2^32. The binary model file is keyed by it; the text model's table
// mixes it further.
inline uint32_t FeatureHashStep(uint32_t h, char c) {
  return h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}
inline uint32_t FeatureHash(std::string_view feature) {
  uint32_t h = 0;
  for (char c : feature) h = FeatureHashStep(h, c);
  return h;
}

// Whether the n bytes at a and b agree, for keys up to 32 bytes in overlapping 8-byte
// words without a call: the strings of one template share their first bytes ("U02:"), so
// a key of the right length that is not the feature mostly differs in its last word.
inline bool SameKeyBytes(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  const auto word = [](const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  if (n >= 8 && n <= 32) {
    uint64_t differ = word(x + n - 8) ^ word(y + n - 8);
    differ |= word(x) ^ word(y);
    if (n > 16) differ |= (word(x + 8) ^ word(y + 8)) | (word(x + n - 16) ^ word(y + n - 16));
    return differ == 0;
  }
  if (n > 32) return std::memcmp(x, y, n) == 0;
  if (n >= 4) {
    uint32_t head[2], tail[2];
    std::memcpy(&head[0], x, 4);
    std::memcpy(&head[1], y, 4);
    std::memcpy(&tail[0], x + n - 4, 4);
    std::memcpy(&tail[1], y + n - 4, 4);
    return ((head[0] ^ head[1]) | (tail[0] ^ tail[1])) == 0;
  }
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

}  // namespace tarsel
