/*
 * Enters each symbol into two hash maps, one per direction, which the lookups then search without
 * inserting.
 */
#include "common/symbols.h"

namespace tarsel {

int Symbols::Add(const std::string& symbol, int id) {
  // With only "<eps>" entered as 0, the size is 1, so the next symbol gets 1.
  if (id == -1) id = static_cast<int>(size());
  stringToId[symbol] = id;
  idToString[id] = symbol;
  return id;
}

int Symbols::GetId(const std::string& symbol) const {
  auto it = stringToId.find(symbol);
  return it == stringToId.end() ? -1 : it->second;
}

std::string Symbols::GetString(int id) const {
  auto it = idToString.find(id);
  return it == idToString.end() ? std::string() : it->second;
}

}  // namespace tarsel
