#include "model/feature_table.h"

#include <cstring>
#include <stdexcept>

namespace tarsel {

std::pair<std::string_view, int> FeatureTable::const_iterator::operator*() const {
  return {table_->KeyAt(at_), static_cast<int>(table_->arena_[at_ + kId])};
}

FeatureTable::const_iterator& FeatureTable::const_iterator::operator++() {
  at_ += RecordWords(table_->arena_[at_ + kLength]);
  SkipDead();
  return *this;
}

void FeatureTable::const_iterator::SkipDead() {
  const std::vector<uint32_t>& arena = table_->arena_;
  while (at_ < arena.size() && arena[at_ + kDead] != 0) at_ += RecordWords(arena[at_ + kLength]);
}

long FeatureTable::Locate(std::string_view key, uint32_t hash, size_t home) const {
  if (slots_.empty()) return -1;
  for (size_t slot = home;; slot = (slot + 1) & mask_) {
    const Slot& s = slots_[slot];
    if (s.record == 0) return -1;
    if (s.hash != hash) continue;
    const size_t at = s.record - 1;
    if (arena_[at + kLength] == key.size() && arena_[at + kDead] == 0 &&
        SameKeyBytes(&arena_[at + kKey], key.data(), key.size())) {
      return static_cast<long>(at);
    }
  }
}

const int* FeatureTable::Find(std::string_view key, uint32_t hash, size_t home) const {
  const long at = Locate(key, hash, home);
  // int and unsigned int may alias: the id word is read as the int it was stored from.
  return at < 0 ? nullptr : reinterpret_cast<const int*>(&arena_[static_cast<size_t>(at) + kId]);
}

int& FeatureTable::Entry(std::string_view key, uint32_t hash) {
  long found = Locate(key, hash);
  if (found >= 0) return reinterpret_cast<int&>(arena_[static_cast<size_t>(found) + kId]);
  // Record offsets are 32-bit words: the arena holds at most 16 GiB of keys.
  const size_t at = arena_.size();
  if (key.size() > 0xFFFFFFFFu || RecordWords(key.size()) > 0xFFFFFFFEu - at) {
    throw std::length_error("FeatureTable: more keys than 32-bit record offsets reach");
  }
  // Keep at most half of the slots in use, erased records included, so probes stay short.
  if ((used_ + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 16 : slots_.size() * 2);
  arena_.resize(at + RecordWords(key.size()), 0);
  arena_[at + kLength] = static_cast<uint32_t>(key.size());
  if (!key.empty()) std::memcpy(&arena_[at + kKey], key.data(), key.size());
  Place(hash, static_cast<uint32_t>(at + 1));
  ++used_;
  ++live_;
  return reinterpret_cast<int&>(arena_[at + kId]);
}

bool FeatureTable::Erase(std::string_view key) {
  const long at = Locate(key, FeatureHash(key));
  if (at < 0) return false;
  // The slot stays taken, so that probes for keys placed after it still pass.
  arena_[static_cast<size_t>(at) + kDead] = 1;
  --live_;
  return true;
}

void FeatureTable::Place(uint32_t hash, uint32_t record) {
  size_t slot = Mix(hash) & mask_;
  while (slots_[slot].record != 0) slot = (slot + 1) & mask_;
  slots_[slot] = {hash, record};
}

void FeatureTable::Reserve(size_t keys) {
  size_t size = slots_.empty() ? 16 : slots_.size();
  while (size / 2 < used_ + keys) size *= 2;
  if (size > slots_.size()) Rehash(size);
}

void FeatureTable::Rehash(size_t slotCount) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slotCount, Slot{0, 0});
  mask_ = slotCount - 1;
  // Rehashed from the slots alone, without reading a record.
  for (const Slot& s : old) {
    if (s.record != 0) Place(s.hash, s.record);
  }
}

}  // namespace tarsel
