#include "binary_model/token_entries.h"

#include <cstring>

#include "model/feature_table.h"

namespace tarsel {

void TokenEntries::reset(size_t perToken) {
  perToken_ = perToken;
  words_.reset();
  entries_.reset();
  if (perToken == 0) return;
  // The largest power of two of places that fits the budget, at least one.
  const size_t bytesPerPlace = sizeof(Word) + perToken * sizeof(Kept);
  unsigned bits = 0;
  while (bits < 20 && (size_t{2} << bits) * bytesPerPlace <= kBudgetBytes) ++bits;
  shift_ = 32 - bits;
  const size_t places = size_t{1} << bits;
  words_.reset(static_cast<Word*>(std::calloc(places, sizeof(Word))));
  entries_.reset(static_cast<Kept*>(std::calloc(places * perToken, sizeof(Kept))));
  if (!words_ || !entries_) {
    // Without the memory, nothing is kept: every lookup is made.
    perToken_ = 0;
    words_.reset();
    entries_.reset();
  }
}

bool TokenEntries::find(std::string_view token, uint32_t hash, const unsigned char* base,
                        size_t recordSize, RecordSpan* entries) const {
  if (perToken_ == 0 || token.empty() || token.size() > kMaxToken) return false;
  const size_t at = place(hash);
  const Word& word = words_[at];
  if (word.length != token.size() || !SameKeyBytes(word.text, token.data(), token.size())) {
    return false;
  }
  const Kept* kept = entries_.get() + at * perToken_;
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
  const size_t at = place(hash);
  Word& word = words_[at];
  word.length = static_cast<uint32_t>(token.size());
  std::memcpy(word.text, token.data(), token.size());
  Kept* kept = entries_.get() + at * perToken_;
  for (size_t j = 0; j < perToken_; ++j) {
    const RecordSpan& entry = entries[j];
    kept[j] = entry.count == 0 ? Kept{0, 0}
                               : Kept{static_cast<uint32_t>(entry.records - base),
                                      static_cast<uint32_t>(entry.count)};
  }
}

}  // namespace tarsel
