#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/feature_table.h"
#include "model/token_entries.h"
#include "model/weight_rows.h"

namespace tarsel {

// The text model's features as the scorer reads them: the feature table and the float
// weights. An entry is the first of a feature's N weights, or null for an absent feature;
// the load dropped every feature whose N weights do not fit, so each entry's reads stay
// inside the weights.
class TextStore {
 public:
  using Entry = const float*;

  TextStore(const FeatureTable& ids, const std::vector<float>& weights, size_t labels)
      : ids_(&ids), weights_(weights.data()), weightCount_(weights.size()), n_(labels) {}

  // Whether scoring can only give zeros without reading anything; a text model expands its
  // templates anyway, for their messages.
  bool ScoresNothing() const { return false; }
  // Emissions over rows of strings expand bigram templates too, so that their invalid
  // columns are reported as the text model's rescoring reports them.
  static constexpr bool kExpandsBigramTemplates = true;
  // Whether entries fit the words' table's offsets.
  bool Packable() const { return weightCount_ <= UINT32_MAX; }

  // The stages of one lookup, in the order the scorer runs them over a token's strings.
  uint32_t Home(uint32_t hash) const { return static_cast<uint32_t>(ids_->HomeSlot(hash)); }
  [[gnu::always_inline]] void PrefetchSlot(uint32_t home) const {
    __builtin_prefetch(ids_->ProbeAddress(home));
  }
  [[gnu::always_inline]] void PrefetchKey(uint32_t hash, uint32_t home, size_t) const {
    __builtin_prefetch(ids_->RecordAddress(hash, home));
  }
  // The entry of `key`, its weights asked for; false when absent.
  bool Find(std::string_view key, uint32_t hash, uint32_t home, Entry& entry) const {
    const int* id = ids_->Find(key, hash, home);
    if (id == nullptr) return false;
    entry = weights_ + *id;
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + n_ - 1);
    return true;
  }
  // The entry of `key`, whatever its first byte; false when absent.
  bool Find(std::string_view key, Entry& entry) const {
    const int* id = ids_->Find(key);
    if (id == nullptr) return false;
    entry = weights_ + *id;
    return true;
  }
  [[gnu::always_inline]] void PrefetchEntry(Entry entry) const {
    if (entry == nullptr) return;
    const char* at = reinterpret_cast<const char*>(entry);
    const size_t bytes = std::min<size_t>(n_ * sizeof(float), 1024);
    for (size_t b = 0; b < bytes; b += 64) __builtin_prefetch(at + b);
  }
  // Adds the entries' weights in order; absent entries add nothing. Reorders `entries`.
  void Add(Entry* entries, size_t count, float*, double* scores) const {
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) {
      if (entries[i] != nullptr) entries[found++] = entries[i];
    }
    AddWeightRows(entries, found, n_, scores);
  }

  // Adds the entries' weights to `sums` in float, one by one in order.
  void AddFloats(const Entry* entries, size_t count, float*, float* sums) const {
    for (size_t i = 0; i < count; ++i) {
      if (entries[i] == nullptr) continue;
      const float* w = entries[i];
      for (size_t y = 0; y < n_; ++y) sums[y] += w[y];
    }
  }

  PackedEntry Pack(Entry entry) const {
    return entry == nullptr ? PackedEntry{0, 0}
                            : PackedEntry{static_cast<uint32_t>(entry - weights_), 1};
  }
  Entry Unpack(PackedEntry packed) const {
    return packed.count == 0 ? nullptr : weights_ + packed.offset;
  }

  // Weight `index` of the feature `key` whose entry this is: below N, or below N x N for a
  // string that begins with "B"; 0.0 past the end of the weights.
  double Weight(std::string_view, Entry entry, size_t index) const {
    const size_t first = static_cast<size_t>(entry - weights_);
    return index < weightCount_ - first ? static_cast<double>(entry[index]) : 0.0;
  }

  size_t LabelCount() const { return n_; }

 private:
  const FeatureTable* ids_;
  const float* weights_;
  size_t weightCount_;
  size_t n_;
};

}  // namespace tarsel
