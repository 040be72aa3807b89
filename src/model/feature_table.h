#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/feature_hash.h"

namespace tarsel {

// Feature string to feature id: an open-addressing table whose slots hold each key's hash
// beside where its record lies, and one arena of records, each the key's length, its id and
// its bytes. A probe reads the record only when the hashes agree, and a lookup then finds
// key and id on the same cache line; a model of millions of features loads without millions
// of allocations.
class FeatureTable {
 public:
  // Iteration yields (key, id) pairs by value, in insertion order.
  class const_iterator {
   public:
    std::pair<std::string_view, int> operator*() const;
    const_iterator& operator++();
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

   private:
    friend class FeatureTable;
    const_iterator(const FeatureTable* table, size_t at) : table_(table), at_(at) { SkipDead(); }
    void SkipDead();
    const FeatureTable* table_;
    size_t at_;  // word offset of a record in the arena
  };

  // The id of `key`, inserting 0 when absent.
  int& operator[](std::string_view key) { return Entry(key, FeatureHash(key)); }
  // The same, with `hash` = FeatureHash(key) computed by the caller.
  int& Entry(std::string_view key, uint32_t hash);
  // Room for `keys` more keys without growing; for a caller that prefetches home slots ahead of
  // its insertions, whose addresses a growth would move.
  void Reserve(size_t keys);
  // Null when absent. `hash` must be FeatureHash(key), `home` HomeSlot(hash).
  const int* Find(std::string_view key, uint32_t hash, size_t home) const;
  const int* Find(std::string_view key, uint32_t hash) const {
    return Find(key, hash, HomeSlot(hash));
  }
  const int* Find(std::string_view key) const { return Find(key, FeatureHash(key)); }
  size_t Count(std::string_view key) const { return Find(key) != nullptr ? 1 : 0; }
  bool Erase(std::string_view key);

  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, arena_.size()); }

  // The slot a lookup of `hash` starts at, computed once for the three calls below.
  size_t HomeSlot(uint32_t hash) const { return Mix(hash) & mask_; }
  // The home slot; for prefetching ahead of a batch of lookups.
  const void* ProbeAddress(size_t home) const {
    return slots_.empty() ? nullptr : &slots_[home];
  }
  // The record of the first key with this hash, or null; for prefetching the record once
  // the slot is in the cache.
  const void* RecordAddress(uint32_t hash, size_t home) const {
    if (slots_.empty()) return nullptr;
    for (size_t slot = home;; slot = (slot + 1) & mask_) {
      const Slot& s = slots_[slot];
      if (s.record == 0) return nullptr;
      if (s.hash == hash) return &arena_[s.record - 1];
    }
  }

 private:
  // A record: kLength, kId and kDead words, then the key's bytes padded to whole words.
  static constexpr size_t kLength = 0, kId = 1, kDead = 2, kKey = 3;
  struct Slot {
    uint32_t hash;
    uint32_t record;  // word offset of the record + 1; 0 is an empty slot
  };

  static uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
  }
  static size_t RecordWords(size_t keyLength) { return kKey + (keyLength + 3) / 4; }
  std::string_view KeyAt(size_t at) const {
    return std::string_view(reinterpret_cast<const char*>(&arena_[at + kKey]),
                            arena_[at + kLength]);
  }
  // Word offset of `key`'s record, or -1.
  long Locate(std::string_view key, uint32_t hash, size_t home) const;
  long Locate(std::string_view key, uint32_t hash) const {
    return Locate(key, hash, HomeSlot(hash));
  }
  void Place(uint32_t hash, uint32_t record);
  void Rehash(size_t slotCount);

  std::vector<uint32_t> arena_;
  std::vector<Slot> slots_;
  size_t used_ = 0;  // slots taken, erased records included
  size_t mask_ = 0;
  size_t live_ = 0;
};

}  // namespace tarsel
