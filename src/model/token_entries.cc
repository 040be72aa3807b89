#include "model/token_entries.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarsel {

void TokenEntries::Reset(size_t perToken) {
  perToken_ = perToken;
  memory_.Reset();
  words_ = nullptr;
  entries_ = nullptr;
  if (perToken == 0) return;
  // The largest power of two of places that fits the budget, at least one.
  const size_t bytesPerPlace = sizeof(Word) + perToken * sizeof(PackedEntry);
  unsigned bits = 0;
  while (bits < 20 && (size_t{2} << bits) * bytesPerPlace <= kBudgetBytes) ++bits;
  const size_t places = size_t{1} << bits;
  ways_ = std::min(kWays, places);
  shift_ = 32 - (bits - static_cast<unsigned>(std::countr_zero(ways_)));
  if (!memory_.Allocate(places * bytesPerPlace)) {
    // Without the memory, nothing is kept: every lookup is made.
    perToken_ = 0;
    return;
  }
  // The words first: a Word's alignment is a PackedEntry's.
  words_ = reinterpret_cast<Word*>(memory_.data());
  entries_ = reinterpret_cast<PackedEntry*>(memory_.data() + places * sizeof(Word));
}

const PackedEntry* TokenEntries::Find(std::string_view token, uint32_t hash) {
  if (perToken_ == 0 || token.empty() || token.size() > kMaxToken) return nullptr;
  const long at = PlaceOf(token, First(hash));
  if (at < 0) return nullptr;
  words_[at].used = 1;
  return entries_ + static_cast<size_t>(at) * perToken_;
}

PackedEntry* TokenEntries::Keep(std::string_view token, uint32_t hash) {
  if (perToken_ == 0 || token.empty() || token.size() > kMaxToken) return nullptr;
  const size_t set = First(hash);
  // The same text may be kept twice before it is found: for two rows of one token.
  long at = PlaceOf(token, set);
  if (at < 0) {
    Word* words = words_ + set;
    size_t hand = words[0].hand;
    while (words[hand].used != 0) {
      words[hand].used = 0;
      hand = (hand + 1) % ways_;
    }
    words[0].hand = static_cast<uint8_t>((hand + 1) % ways_);
    at = static_cast<long>(set + hand);
  }
  Word& word = words_[at];
  word.length = static_cast<uint8_t>(token.size());
  word.used = 0;
  std::memcpy(word.text, token.data(), token.size());
  return entries_ + static_cast<size_t>(at) * perToken_;
}

}  // namespace tarsel
