#include "train/string_table.h"

#include <functional>

namespace tarsel::train {

uint32_t StringTable::Hash(std::string_view key) {
  const uint64_t h = std::hash<std::string_view>()(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

size_t StringTable::Probe(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    if (slot == 0) return i;
    const Entry& e = entries_[slot - 1];
    if (e.hash == hash && e.length == key.size() &&
        std::string_view(arena_).substr(e.offset, e.length) == key) {
      return i;
    }
  }
}

void StringTable::Grow() {
  const size_t size = slots_.empty() ? 1024 : slots_.size() * 2;
  slots_.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t id = 0; id < entries_.size(); ++id) {
    size_t i = entries_[id].hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(id + 1);
  }
}

uint32_t StringTable::Add(std::string_view key) {
  // At most half full, so that probe runs stay short.
  if (2 * (entries_.size() + 1) > slots_.size()) Grow();
  const uint32_t hash = Hash(key);
  const size_t i = Probe(key, hash);
  if (slots_[i] != 0) {
    Entry& e = entries_[slots_[i] - 1];
    if (e.count != UINT32_MAX) ++e.count;
    return slots_[i] - 1;
  }
  // Ids stay below kAbsent, and lengths fit an entry.
  if (entries_.size() >= kAbsent - 1 || key.size() > UINT32_MAX) return kAbsent;
  entries_.push_back({arena_.size(), static_cast<uint32_t>(key.size()), hash, 1});
  arena_.append(key);
  slots_[i] = static_cast<uint32_t>(entries_.size());
  return slots_[i] - 1;
}

uint32_t StringTable::Find(std::string_view key) const {
  if (slots_.empty()) return kAbsent;
  const size_t i = Probe(key, Hash(key));
  return slots_[i] == 0 ? kAbsent : slots_[i] - 1;
}

}  // namespace tarsel::train
