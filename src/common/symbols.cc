#include "common/symbols.h"

namespace tarsel {

int Symbols::add(const std::string& symbol, int id) {
  if (id == -1) id = static_cast<int>(size());
  stringToId[symbol] = id;
  idToString[id] = symbol;
  return id;
}

int Symbols::getId(const std::string& symbol) const {
  auto it = stringToId.find(symbol);
  return it == stringToId.end() ? -1 : it->second;
}

std::string Symbols::getString(int id) const {
  auto it = idToString.find(id);
  return it == idToString.end() ? std::string() : it->second;
}

}  // namespace tarsel
