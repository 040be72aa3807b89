#include "common/feature_rows.h"

#include <algorithm>
#include <atomic>

#include "common/feature_hash.h"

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

std::string_view TokenShape::Column(std::string_view token, int column) const {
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
    std::string_view value = shape.Column(token, c);
    row[c].assign(value.data(), value.size());
  }
}

void FeatureRows::Reset(const std::vector<std::string_view>& tokens, size_t window) {
  tokens_ = &tokens;
  static std::atomic<uint64_t> resets{0};
  generation_ = ++resets;
  // Rows lie below tokens.size(), so a ring that holds them all never needs more.
  const size_t needed = std::min(window, tokens.size());
  size_t size = 1;
  while (size < needed) size *= 2;
  ring_.resize(size);
  for (Cached& cached : ring_) cached.row = TokenShape::kNone;
  ringMask_ = size - 1;
}

namespace {

// 31^i modulo 2^32 for the lengths that the one-pass hashing below handles.
constexpr size_t kShortToken = 64;
struct Powers {
  uint32_t of[kShortToken + 1];
  constexpr Powers() : of() {
    of[0] = 1;
    for (size_t i = 1; i <= kShortToken; ++i) of[i] = of[i - 1] * 31u;
  }
};
constexpr Powers kPowers;

// The texts that are not part of the token, with the slack every column text has.
constexpr char kFixedTexts[16 + kColumnSlack] = "Y\0N\0__nil__";
constexpr std::string_view kYes(kFixedTexts, 1);
constexpr std::string_view kNo(kFixedTexts + 2, 1);
constexpr std::string_view kNil(kFixedTexts + 4, 7);

HashedColumn Fixed(std::string_view text) {
  HashedColumn column{text, 0, 1};
  for (char ch : text) {
    column.hash = FeatureHashStep(column.hash, ch);
    column.power *= 31u;
  }
  return column;
}

}  // namespace

void FeatureRows::HashColumns(Cached& cached, std::string_view token, int column) {
  static const HashedColumn kYesColumn = Fixed(kYes), kNoColumn = Fixed(kNo),
                            kNilColumn = Fixed(kNil);
  const size_t n = token.size();
  if (cached.hashed == 0) {
    cached.text.assign(token.data(), n);
    cached.text.append(kColumnSlack, '\0');
    cached.columns[0] = Fixed(std::string_view(cached.text.data(), n));
    cached.hashed = 1;
  }
  if (column == 0) return;
  const std::string_view copy(cached.text.data(), n);
  const TokenShape shape(token);
  HashedColumn* columns = cached.columns;
  columns[1] = shape.digit ? kYesColumn : kNoColumn;
  columns[2] = shape.capital ? kYesColumn : kNoColumn;
  columns[3] = shape.symbol ? kYesColumn : kNoColumn;
  // Short tokens in one pass: the hash of every prefix of the token, after which a piece
  // [a, b) hashes to H[b] - H[a] * 31^(b - a). Longer ones hash each piece on its own.
  const bool isShort = n <= kShortToken;
  uint32_t prefix[kShortToken + 1];
  prefix[0] = 0;
  if (isShort) {
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = FeatureHashStep(prefix[i], copy[i]);
  }
  const auto piece = [&](size_t a, size_t b) {
    const std::string_view text = copy.substr(a, b - a);
    if (!isShort) return Fixed(text);
    return HashedColumn{text, prefix[b] - prefix[a] * kPowers.of[b - a], kPowers.of[b - a]};
  };
  for (int k = 0; k < 4; ++k) {
    const size_t end = shape.prefixEnd[k];
    columns[4 + k] = end == TokenShape::kNone ? kNilColumn : piece(0, end);
    const size_t start = shape.suffixStart[k];
    columns[8 + k] = start == TokenShape::kNone ? kNilColumn : piece(start, n);
  }
  cached.hashed = kFeatureColumns;
}

}  // namespace tarsel
