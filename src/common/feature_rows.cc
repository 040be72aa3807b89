#include "common/feature_rows.h"

#include <algorithm>

#include "model/feature_table.h"

namespace tarsel {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

TokenShape::TokenShape(std::string_view token) {
  for (unsigned char c : token) {
    if (IsDigit(c)) {
      digit = true;
    } else if (!IsUpper(c) && !IsLower(c)) {
      symbol = true;
    }
  }
  capital = token.size() >= 2 && IsUpper(static_cast<unsigned char>(token[0])) &&
            IsLower(static_cast<unsigned char>(token[1]));

  // Starts of the first five characters and a ring of the last four: enough for four
  // prefixes and four suffixes without storing every start of a long token.
  size_t starts[5];
  size_t tail[4];
  size_t count = 0;
  for (size_t i = 0; i < token.size();) {
    if (count < 5) starts[count] = i;
    tail[count % 4] = i;
    ++count;
    ++i;
    if (static_cast<unsigned char>(token[i - 1]) >= 0x80) {
      while (i < token.size() && (static_cast<unsigned char>(token[i]) & 0xC0) == 0x80) ++i;
    }
  }
  for (size_t k = 1; k <= 4; ++k) {
    prefixEnd[k - 1] = k > count ? kNone : k < count ? starts[k] : token.size();
    suffixStart[k - 1] = k < count ? tail[(count - k) % 4] : kNone;
  }
}

std::string_view TokenShape::column(std::string_view token, int column) const {
  switch (column) {
    case 0: return token;
    case 1: return digit ? "Y" : "N";
    case 2: return capital ? "Y" : "N";
    case 3: return symbol ? "Y" : "N";
    default: break;
  }
  if (column < 8) {
    size_t end = prefixEnd[column - 4];
    return end == kNone ? kNoAffix : token.substr(0, end);
  }
  size_t start = suffixStart[column - 8];
  return start == kNone ? kNoAffix : token.substr(start);
}

void BuildFeatureRow(std::string_view token, std::vector<std::string>& row) {
  TokenShape shape(token);
  row.resize(kFeatureColumns);
  for (int c = 0; c < kFeatureColumns; ++c) {
    std::string_view value = shape.column(token, c);
    row[c].assign(value.data(), value.size());
  }
}

void BuildFeatureMatrix(const std::vector<std::string>& tokens, Sentence& matrix) {
  matrix.resize(tokens.size());
  for (size_t t = 0; t < tokens.size(); ++t) BuildFeatureRow(tokens[t], matrix[t]);
}

void FeatureRows::reset(const std::vector<std::string_view>& tokens, size_t window) {
  tokens_ = &tokens;
  // Rows lie below tokens.size(), so a ring that holds them all never needs more.
  const size_t needed = std::min(window, tokens.size());
  size_t size = 1;
  while (size < needed) size *= 2;
  ring_.resize(size);
  for (Cached& cached : ring_) cached.row = TokenShape::kNone;
  ringMask_ = size - 1;
}

void FeatureRows::hashColumns(Cached& cached, std::string_view token) {
  for (int c = 0; c < kFeatureColumns; ++c) {
    HashedColumn& column = cached.columns[c];
    column.text = cached.shape.column(token, c);
    uint32_t hash = 0;
    uint32_t power = 1;
    for (char ch : column.text) {
      hash = FeatureHashStep(hash, ch);
      power *= 31u;
    }
    column.hash = hash;
    column.power = power;
  }
  cached.hashed = true;
}

}  // namespace tarsel
