#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace tarsel {

// A named two-way table between strings and ids. Every owner enters "<eps>" as id 0
// first. `add` writes both directions without looking for an existing entry.
class Symbols {
 public:
  explicit Symbols(const std::string& name) : name(name) {}

  // Enters `symbol` under `id`, or under the current size when `id` is -1; returns the id.
  int Add(const std::string& symbol, int id = -1);
  // -1 when absent.
  int GetId(const std::string& symbol) const;
  // Empty when absent.
  std::string GetString(int id) const;
  size_t size() const { return stringToId.size(); }

  auto begin() const { return stringToId.begin(); }
  auto end() const { return stringToId.end(); }

  std::string name;
  std::unordered_map<std::string, int> stringToId;
  std::unordered_map<int, std::string> idToString;
};

}  // namespace tarsel
