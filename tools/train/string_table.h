#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel::train {

// Interns strings and counts how often each was added: an open-addressing table over one
// arena of key bytes, so that the millions of feature strings of a corpus cost no
// allocation each. Ids are dense, in order of first addition.
class StringTable {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // The id of `key`, added when new; counts one more occurrence (saturating). kAbsent when
  // the table cannot take another key (four billion of them, or a key over 4 GB).
  uint32_t Add(std::string_view key);
  // The id of `key`, or kAbsent.
  uint32_t Find(std::string_view key) const;

  size_t size() const { return entries_.size(); }
  std::string_view Key(uint32_t id) const {
    const Entry& e = entries_[id];
    return std::string_view(arena_).substr(e.offset, e.length);
  }
  uint32_t Count(uint32_t id) const { return entries_[id].count; }

 private:
  struct Entry {
    uint64_t offset;
    uint32_t length;
    uint32_t hash;
    uint32_t count;
  };

  static uint32_t Hash(std::string_view key);
  // The slot that holds `key`, or the empty slot where it would go.
  size_t Probe(std::string_view key, uint32_t hash) const;
  void Grow();

  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // entry id + 1; 0 marks an empty slot
};

}  // namespace tarsel::train
