#include "model/feature_table.h"

#include <cstring>
#include <stdexcept>

namespace tarsel {

std::pair<std::string_view, int> FeatureTable::const_iterator::operator*() const {
  const Entry& e = table_->entries_[index_];
  return {table_->keyOf(e), e.id};
}

FeatureTable::const_iterator& FeatureTable::const_iterator::operator++() {
  ++index_;
  skipDead();
  return *this;
}

void FeatureTable::const_iterator::skipDead() {
  while (index_ < table_->entries_.size() && table_->entries_[index_].dead) ++index_;
}

long FeatureTable::locate(std::string_view key, uint32_t hash) const {
  if (slots_.empty()) return -1;
  for (size_t slot = Mix(hash) & mask_;; slot = (slot + 1) & mask_) {
    uint32_t index = slots_[slot];
    if (index == 0) return -1;
    const Entry& e = entries_[index - 1];
    if (e.hash == hash && !e.dead && e.keyLength == key.size() &&
        std::memcmp(arena_.data() + e.keyOffset, key.data(), key.size()) == 0) {
      return static_cast<long>(index - 1);
    }
  }
}

const int* FeatureTable::find(std::string_view key, uint32_t hash) const {
  long index = locate(key, hash);
  return index < 0 ? nullptr : &entries_[index].id;
}

int FeatureTable::at(std::string_view key) const {
  const int* id = find(key);
  if (id == nullptr) throw std::out_of_range("FeatureTable::at");
  return *id;
}

int& FeatureTable::operator[](std::string_view key) {
  const uint32_t hash = FeatureHash(key);
  long index = locate(key, hash);
  if (index >= 0) return entries_[index].id;
  // Keep at most half of the slots in use, dead entries included, so probes stay short.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  entries_.push_back({arena_.size(), static_cast<uint32_t>(key.size()), hash, 0, false});
  arena_.append(key);
  size_t slot = Mix(hash) & mask_;
  while (slots_[slot] != 0) slot = (slot + 1) & mask_;
  slots_[slot] = static_cast<uint32_t>(entries_.size());
  ++live_;
  return entries_.back().id;
}

bool FeatureTable::erase(std::string_view key) {
  long index = locate(key, FeatureHash(key));
  if (index < 0) return false;
  // The slot stays taken, so that probes for keys placed after it still pass.
  entries_[index].dead = true;
  --live_;
  return true;
}

void FeatureTable::grow() {
  size_t size = slots_.empty() ? 16 : slots_.size() * 2;
  slots_.assign(size, 0);
  mask_ = size - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t slot = Mix(entries_[i].hash) & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = static_cast<uint32_t>(i + 1);
  }
}

}  // namespace tarsel
