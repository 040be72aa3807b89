#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarsel {

// The hash every feature string gets while it is built: h = h * 31 + byte, the byte taken
// as signed, modulo 2^32. The binary model file is keyed by it; this table mixes it further.
inline uint32_t FeatureHashStep(uint32_t h, char c) {
  return h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}
inline uint32_t FeatureHash(std::string_view feature) {
  uint32_t h = 0;
  for (char c : feature) h = FeatureHashStep(h, c);
  return h;
}

// Feature string to feature id: an open-addressing table over one arena of key bytes, so
// that a lookup touches one slot array and one entry instead of a chain of nodes, and a
// model of millions of features loads without millions of allocations.
class FeatureTable {
 public:
  // Iteration yields (key, id) pairs by value, in insertion order.
  class const_iterator {
   public:
    std::pair<std::string_view, int> operator*() const;
    const_iterator& operator++();
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    friend class FeatureTable;
    const_iterator(const FeatureTable* table, size_t index) : table_(table), index_(index) { skipDead(); }
    void skipDead();
    const FeatureTable* table_;
    size_t index_;
  };

  // The id of `key`, inserting 0 when absent.
  int& operator[](std::string_view key);
  // Null when absent. `hash` must be FeatureHash(key).
  const int* find(std::string_view key, uint32_t hash) const;
  const int* find(std::string_view key) const { return find(key, FeatureHash(key)); }
  size_t count(std::string_view key) const { return find(key) != nullptr ? 1 : 0; }
  // Throws std::out_of_range when absent, as a map's at() does.
  int at(std::string_view key) const;
  bool erase(std::string_view key);

  size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, entries_.size()); }

  // The slot `hash` starts probing at; for prefetching ahead of a batch of lookups.
  const void* probeAddress(uint32_t hash) const {
    return slots_.empty() ? nullptr : &slots_[Mix(hash) & mask_];
  }

 private:
  struct Entry {
    uint64_t keyOffset;
    uint32_t keyLength;
    uint32_t hash;
    int id;
    bool dead;
  };

  static uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
  }
  std::string_view keyOf(const Entry& e) const {
    return std::string_view(arena_.data() + e.keyOffset, e.keyLength);
  }
  // Index into entries_ of `key`, or -1.
  long locate(std::string_view key, uint32_t hash) const;
  void grow();

  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // entry index + 1; 0 is an empty slot
  size_t mask_ = 0;
  size_t live_ = 0;
};

}  // namespace tarsel
