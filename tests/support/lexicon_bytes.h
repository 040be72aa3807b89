#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

inline void PutLE32(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// A binary lexicon of one word, laid out by hand in a table of two slots: the word in slot
// `home`, where its probe starts (WordHash(word) % 2: 1 for "cat", 0 for "<eps>"), and the
// other slot empty.
inline std::string OneWordLexicon(const std::string& word, const std::string& tagBytes,
                                  uint32_t tagCount, int home) {
  std::string b;
  PutLE32(b, 0xBFFE1253);
  PutLE32(b, 16);
  PutLE32(b, 2);
  PutLE32(b, tagCount);
  std::string slots(20, '\0');
  slots[10 * home + 4] = static_cast<char>(word.size());
  slots[10 * home + 5] = static_cast<char>(tagBytes.size());
  slots[10 * home + 6] = 36;  // the word's offset, little-endian
  return b + slots + word + tagBytes;
}

// The same for "cat", with `tagBytes` as its tag ids.
inline std::string CatLexicon(const std::string& tagBytes, uint32_t tagCount) {
  return OneWordLexicon("cat", tagBytes, tagCount, 1);
}

}  // namespace testing_support
