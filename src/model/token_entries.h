#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/file_descriptor.h"
#include "common/feature_hash.h"

namespace tarsel {

// A feature's entry as the words' table keeps it, whatever the store: an offset into the
// store and a count, 0 for an absent feature.
struct PackedEntry {
  uint32_t offset;
  uint32_t count;
};

// The table entries that the templates reading one row's token only (a row relative to
// the token, the same for all pieces) find when that row holds a given token text,
// remembered for recent texts. Those strings are a function of the text alone, and a model
// never changes after its load, so a remembered list is exactly what looking the strings
// up again would give: frequent words skip most of their lookups. A text has a set of kWays
// places, chosen by its hash; a new text takes the place of the set's least used one by
// the clock rule (a place found since the hand last passed it is passed over once), so
// that frequent words stay while rare ones come and go. At most kBudgetBytes in all.
class TokenEntries {
 public:
  static constexpr size_t kMaxToken = 28;  // longer texts are never kept
  // With pos.template's 19 such templates, 32,768 words in 6 MB.
  static constexpr size_t kBudgetBytes = size_t{8} << 20;
  static constexpr size_t kWays = 4;

  // Forgets everything; each token will keep `perToken` entries (0: nothing is kept).
  void Reset(size_t perToken);
  // The perToken entries kept for `token`, or null; `hash` is FeatureHash(token).
  const PackedEntry* Find(std::string_view token, uint32_t hash);
  // Ask for what a find reads, a few tokens before it, in two steps: the set of the text
  // whose FeatureHash is `hash`; then, once that is in cache, the entries of `token` if the
  // set holds it.
  [[gnu::always_inline]] void PrefetchSet(uint32_t hash) const {
    if (perToken_ == 0) return;
    const Word* set = words_ + First(hash);
    __builtin_prefetch(set);
    __builtin_prefetch(set + ways_ - 1);
  }
  [[gnu::always_inline]] void PrefetchEntries(std::string_view token, uint32_t hash) const {
    if (perToken_ == 0 || token.empty() || token.size() > kMaxToken) return;
    const long at = PlaceOf(token, First(hash));
    if (at < 0) return;
    const char* kept =
        reinterpret_cast<const char*>(entries_ + static_cast<size_t>(at) * perToken_);
    const size_t bytes = perToken_ * sizeof(PackedEntry);
    for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(kept + b);
    __builtin_prefetch(kept + bytes - 1);
  }
  // Where to write the perToken entries to keep for `token`: the place it already has or
  // that of the text the clock rule gives up; null when `token` is never kept.
  PackedEntry* Keep(std::string_view token, uint32_t hash);

 private:
  struct Word {
    uint8_t length;  // 0: empty
    uint8_t used;    // found since the hand last passed
    uint8_t hand;    // in a set's first place: where the clock hand stands
    uint8_t unused;
    char text[kMaxToken];
  };
  // The first place of the set of the text whose FeatureHash is `hash`.
  size_t First(uint32_t hash) const {
    const uint32_t mixed = hash * 0x9E3779B1u;
    // Shifted in 64 bits, since a single set takes a shift by 32.
    return static_cast<size_t>(uint64_t{mixed} >> shift_) * ways_;
  }
  // The place of `token` in the set from `first`, or -1.
  long PlaceOf(std::string_view token, size_t first) const {
    for (size_t w = 0; w < ways_; ++w) {
      const Word& word = words_[first + w];
      if (word.length == token.size() && SameKeyBytes(word.text, token.data(), token.size())) {
        return static_cast<long>(first + w);
      }
    }
    return -1;
  }
  size_t perToken_ = 0;
  size_t ways_ = 1;
  unsigned shift_ = 32;  // 32 less the bits of the number of sets
  // Both arrays in one block of fresh zero pages, in huge pages where the kernel gives
  // them: nothing is touched at load, and a page costs memory only once a token takes a
  // place in it.
  ZeroPages memory_;
  Word* words_ = nullptr;
  PackedEntry* entries_ = nullptr;
};

}  // namespace tarsel
