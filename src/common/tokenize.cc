#include "common/tokenize.h"

namespace tarsel {

void Tokenize(std::string_view text, std::vector<std::string>& tokens,
              std::string_view delimiters) {
  size_t count = 0;
  size_t start = text.find_first_not_of(delimiters);
  while (start != std::string_view::npos) {
    size_t end = text.find_first_of(delimiters, start);
    std::string_view token = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (count < tokens.size()) {
      tokens[count].assign(token);
    } else {
      tokens.emplace_back(token);
    }
    ++count;
    if (end == std::string_view::npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
  tokens.resize(count);
}

void Tokenize(std::string_view text, std::vector<std::string_view>& tokens,
              std::string_view delimiters) {
  tokens.clear();
  size_t start = text.find_first_not_of(delimiters);
  while (start != std::string_view::npos) {
    size_t end = text.find_first_of(delimiters, start);
    tokens.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
}

}  // namespace tarsel
