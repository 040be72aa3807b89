#include "common/tokenize.h"

#include <cstring>

namespace tarsel {

namespace {

// The runs of `text` without a byte of `delimiters`, one table lookup a byte: the string
// searches of std::string_view call memchr over the delimiters for every byte.
template <typename Emit>
void ForEachRun(std::string_view text, std::string_view delimiters, Emit emit) {
  bool delimiter[256];
  std::memset(delimiter, 0, sizeof delimiter);
  for (char c : delimiters) delimiter[static_cast<unsigned char>(c)] = true;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    while (p < end && delimiter[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) return;
    const char* start = p;
    while (p < end && !delimiter[static_cast<unsigned char>(*p)]) ++p;
    emit(std::string_view(start, static_cast<size_t>(p - start)));
  }
}

}  // namespace

void Tokenize(std::string_view text, std::vector<std::string>& tokens,
              std::string_view delimiters) {
  size_t count = 0;
  ForEachRun(text, delimiters, [&](std::string_view token) {
    if (count < tokens.size()) {
      tokens[count].assign(token);
    } else {
      tokens.emplace_back(token);
    }
    ++count;
  });
  tokens.resize(count);
}

void Tokenize(std::string_view text, std::vector<std::string_view>& tokens,
              std::string_view delimiters) {
  tokens.clear();
  ForEachRun(text, delimiters, [&](std::string_view token) { tokens.push_back(token); });
}

}  // namespace tarsel
