#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "binary_model/dense_records.h"
#include "common/file_descriptor.h"

namespace tarsel {

// The table entries that the templates reading one row's token only (a row relative to
// the token, the same for all pieces) find when that row holds a given token text,
// remembered for recent texts. Those strings are a function of the text alone, and a
// mapped table never changes, so a remembered list is exactly what looking the strings up
// again would give: frequent words skip most of their lookups. Direct-mapped on the text's
// hash, the newest text taking a place; at most kBudgetBytes in all.
class TokenEntries {
 public:
  static constexpr size_t kMaxToken = 28;  // longer texts are never kept
  // With pos.template's 19 such templates, 32,768 words in 6 MB: nine tokens in ten of
  // running text find their word, against eight in ten at 8,192 words.
  static constexpr size_t kBudgetBytes = size_t{8} << 20;

  // Forgets everything; each token will keep `perToken` entries (0: nothing is kept).
  void reset(size_t perToken);
  // Writes the perToken entries kept for `token` to `entries`, prefetching the lines of
  // their records (`recordSize` bytes each), and returns true; or returns false. `hash` is
  // FeatureHash(token); `base` is where the records' offsets start.
  bool find(std::string_view token, uint32_t hash, const unsigned char* base, size_t recordSize,
            RecordSpan* entries) const;
  // Asks for the place of the text whose FeatureHash is `hash`, a few tokens before its
  // find. Inlined by force, or g++ drops the call (see BinaryModel::PrefetchKeys).
  [[gnu::always_inline]] void prefetch(uint32_t hash) const {
    if (perToken_ == 0) return;
    const size_t at = place(hash);
    __builtin_prefetch(words_ + at);
    const char* kept = reinterpret_cast<const char*>(entries_ + at * perToken_);
    const size_t bytes = perToken_ * sizeof(Kept);
    for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(kept + b);
    __builtin_prefetch(kept + bytes - 1);
  }
  // Keeps `entries` (perToken of them, each empty or inside 4 GB from `base`) for `token`,
  // in place of whatever shared its place.
  void keep(std::string_view token, uint32_t hash, const unsigned char* base,
            const RecordSpan* entries);

 private:
  struct Word {
    uint32_t length;  // 0: empty
    char text[kMaxToken];
  };
  // An entry as an offset from the base: half the size of a RecordSpan.
  struct Kept {
    uint32_t offset;
    uint32_t count;
  };
  size_t place(uint32_t hash) const { return (hash * 0x9E3779B1u) >> shift_; }
  size_t perToken_ = 0;
  unsigned shift_ = 32;
  // Both arrays in one block of fresh zero pages, in huge pages where the kernel gives
  // them: nothing is touched at load, and a page costs memory only once a token takes a
  // place in it.
  ZeroPages memory_;
  Word* words_ = nullptr;
  Kept* entries_ = nullptr;
};

}  // namespace tarsel
