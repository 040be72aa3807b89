#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "binary_model/binary_model_file.h"
#include "binary_model/dense_records.h"
#include "common/feature_hash.h"
#include "model/token_entries.h"

namespace tarsel {

// A binary model's features as the scorer reads them, in place in the mapping: the table of
// slots and the entries' records. An entry is the records of one feature. Every read is
// checked against the mapping's size, whatever the file holds.
class MappedStore {
 public:
  using Entry = RecordSpan;

  MappedStore(const unsigned char* data, size_t size, const unsigned char* table, uint32_t slots,
              size_t labels)
      : data_(data), size_(size), table_(table), slots_(slots), n_(labels) {}

  // A table without slots holds nothing: scoring gives zeros.
  bool ScoresNothing() const { return slots_ == 0; }
  // Only unigram templates enter the emissions: bigram ones are never expanded there.
  static constexpr bool kExpandsBigramTemplates = false;
  // The loader refuses a file past UINT32_MAX bytes, so every offset into it fits.
  bool Packable() const { return true; }

  uint32_t Home(uint32_t hash) const { return hash % slots_; }
  // The home slot and the next, which a probe reads a third of the time; a slot may end on
  // the line after its first byte's.
  [[gnu::always_inline]] void PrefetchSlot(uint32_t home) const {
    const unsigned char* slot = table_ + static_cast<size_t>(home) * kFeatureSlotSize;
    __builtin_prefetch(slot);
    __builtin_prefetch(slot + (home + 1 < slots_ ? 2 : 1) * kFeatureSlotSize - 1);
  }
  // The key of the home slot where it has the string's length, and the line after it, where
  // the records go on.
  [[gnu::always_inline]] void PrefetchKey(uint32_t, uint32_t home, size_t length) const {
    const unsigned char* slot = table_ + static_cast<size_t>(home) * kFeatureSlotSize;
    const uint32_t keyOffset = SlotKeyOffset(slot);
    if (keyOffset != 0 && keyOffset < size_ && SlotKeyLength(slot) == length) {
      __builtin_prefetch(data_ + keyOffset);
      if (size_ - keyOffset > 64) __builtin_prefetch(data_ + keyOffset + 64);
    }
  }
  // A unigram template's string begins with its "U" (or is "" after an invalid column), so
  // its entry holds label records. The first line of records came with the key; the rest
  // are asked for.
  bool Find(std::string_view key, uint32_t, uint32_t home, Entry& entry) const {
    if (!Probe(key, home, kLabelRecordSize, entry)) return false;
    if (entry.count * kLabelRecordSize > 64) {
      PrefetchRecords(entry.records + 64, entry.count * kLabelRecordSize - 64);
    }
    return true;
  }
  [[gnu::always_inline]] void PrefetchEntry(const Entry& entry) const {
    PrefetchRecords(entry.records, entry.count * kLabelRecordSize);
  }
  // Adds the entries' label records in order (N floats of `scratch` as working room); an
  // entry without records adds nothing. Dense entries a run at a time; any other in its
  // turn, so that the sums keep the order.
  void Add(const Entry* entries, size_t count, float* scratch, double* scores) const {
    for (size_t u = 0; u < count;) {
      if (entries[u].count == n_) {
        const size_t added = AddDenseEntries(entries + u, count - u, n_, data_ + size_, scores);
        u += added;
        if (added > 0) continue;
      }
      if (entries[u].count > 0) AddSparseEntry(entries[u], n_, scratch, scores);
      ++u;
    }
  }

  // Adds the entries' label records to `sums` in float, one entry after the other, as `add`
  // reads them (the last record for a label winning).
  void AddFloats(const Entry* entries, size_t count, float* scratch, float* sums) const;

  PackedEntry Pack(const Entry& entry) const {
    return entry.count == 0 ? PackedEntry{0, 0}
                            : PackedEntry{static_cast<uint32_t>(entry.records - data_),
                                     static_cast<uint32_t>(entry.count)};
  }
  Entry Unpack(PackedEntry packed) const { return {data_ + packed.offset, packed.count}; }

  // Linear probing from slot `home`: an empty slot (key offset 0) ends the search, a slot
  // whose key has the string's length and bytes is its entry, and after every slot the
  // string is absent. A key or records that run past the end of the file match nothing.
  [[gnu::always_inline]] bool Probe(std::string_view key, uint32_t home, size_t recordSize,
                                    Entry& entry) const {
    uint32_t slot = home;
    for (uint32_t i = 0; i < slots_; ++i) {
      const unsigned char* s = table_ + static_cast<size_t>(slot) * kFeatureSlotSize;
      const uint32_t keyOffset = SlotKeyOffset(s);
      if (keyOffset == 0) return false;
      const size_t keyLength = SlotKeyLength(s);
      if (keyLength == key.size() && keyOffset <= size_ && keyLength <= size_ - keyOffset &&
          SameKeyBytes(data_ + keyOffset, key.data(), keyLength)) {
        const size_t records = keyOffset + keyLength;
        const size_t count = SlotRecordCount(s);
        if (count * recordSize > size_ - records) return false;
        entry = {data_ + records, count};
        return true;
      }
      slot = slot + 1 == slots_ ? 0 : slot + 1;
    }
    return false;
  }
  // The entry of any string, label or pair records by its first byte; false when absent.
  bool Find(std::string_view key, Entry& entry) const {
    if (slots_ == 0 || key.size() > 0xFFFF) return false;
    const size_t recordSize = IsPairKey(key) ? kPairRecordSize : kLabelRecordSize;
    return Probe(key, FeatureHash(key) % slots_, recordSize, entry);
  }

  // Replaces `expanded` by the entry's weights laid out as N values, or N x N row-major for
  // a string that begins with "B": the last record naming an element wins, 0.0 where none
  // does; records naming a label of N or more are skipped.
  void Expand(std::string_view key, const Entry& entry, std::vector<double>& expanded) const;
  // Element `index` of that layout, 0.0 past its end.
  double Weight(std::string_view key, const Entry& entry, size_t index) const;

  size_t LabelCount() const { return n_; }

 private:
  // With Sum double for the scores, float for the probabilities' sums.
  template <class Sum>
  static void AddSparseEntry(const RecordSpan& entry, size_t n, float* row, Sum* scores);

  const unsigned char* data_;
  size_t size_;
  const unsigned char* table_;
  uint32_t slots_;
  size_t n_;
};

}  // namespace tarsel
