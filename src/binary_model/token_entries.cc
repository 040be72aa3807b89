#include "binary_model/token_entries.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarsel {

void TokenEntries::reset(size_t perToken) {
  perToken_ = perToken;
  memory_.reset();
  words_ = nullptr;
  entries_ = nullptr;
  if (perToken == 0) return;
  // The largest power of two of places that fits the budget, at least one.
  const size_t bytesPerPlace = sizeof(Word) + perToken * sizeof(Kept);
  unsigned bits = 0;
  while (bits < 20 && (size_t{2} << bits) * bytesPerPlace <= kBudgetBytes) ++bits;
  const size_t places = size_t{1} << bits;
  ways_ = std::min(kWays, places);
  shift_ = 32 - (bits - static_cast<unsigned>(std::countr_zero(ways_)));
  if (!memory_.allocate(places * bytesPerPlace)) {
    // Without the memory, nothing is kept: every lookup is made.
    perToken_ = 0;
    return;
  }
  // The words first: a Word's alignment is a Kept's.
  words_ = reinterpret_cast<Word*>(memory_.data());
  entries_ = reinterpret_cast<Kept*>(memory_.data() + places * sizeof(Word));
}

bool TokenEntries::find(std::string_view token, uint32_t hash, const unsigned char* base,
                        size_t recordSize, RecordSpan* entries) {
  if (perToken_ == 0 || token.empty() || token.size() > kMaxToken) return false;
  const long at = placeOf(token, first(hash));
  if (at < 0) return false;
  words_[at].used = 1;
  const Kept* kept = entries_ + static_cast<size_t>(at) * perToken_;
  for (size_t j = 0; j < perToken_; ++j) {
    const unsigned char* records = base + kept[j].offset;
    entries[j] = {records, kept[j].count};
    PrefetchRecords(records, kept[j].count * recordSize);
  }
  return true;
}

void TokenEntries::keep(std::string_view token, uint32_t hash, const unsigned char* base,
                        const RecordSpan* entries) {
  if (perToken_ == 0 || token.empty() || token.size() > kMaxToken) return;
  const size_t set = first(hash);
  // The same text may be kept twice before it is found: for two rows of one token.
  long at = placeOf(token, set);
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
  Kept* kept = entries_ + static_cast<size_t>(at) * perToken_;
  for (size_t j = 0; j < perToken_; ++j) {
    const RecordSpan& entry = entries[j];
    kept[j] = entry.count == 0 ? Kept{0, 0}
                               : Kept{static_cast<uint32_t>(entry.records - base),
                                      static_cast<uint32_t>(entry.count)};
  }
}

}  // namespace tarsel
