#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


namespace tarsel {

// Number of feature columns of every row: the token, three shape flags (digit, capital,
// symbol), four prefixes and four suffixes.
constexpr int kFeatureColumns = 12;

// The filler for a prefix or suffix that the token is too short to have.
inline constexpr std::string_view kNoAffix = "__nil__";

// Where the columns of one token lie within it. Characters are UTF-8 lead bytes with the
// continuation bytes that follow them, without validation; the flags look at bytes.
struct TokenShape {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  bool digit = false;
  bool capital = false;
  bool symbol = false;
  size_t prefixEnd[4];    // end of prefix k + 1, or kNone
  size_t suffixStart[4];  // start of suffix k + 1, or kNone: a suffix never covers the token

  explicit TokenShape(std::string_view token);
  // Column `column` (0 to 11) of `token`, whose shape this is.
  std::string_view Column(std::string_view token, int column) const;
};

// Readable bytes after the start of every HashedColumn text (zeros past its end), so that
// short columns can be copied in one fixed-size move.
constexpr size_t kColumnSlack = 32;

// One column of a row with FeatureHash of its bytes and 31 to the power of its length, so
// that a string it is appended to can carry its hash on in one step: h * power + hash.
// The text is followed by at least kColumnSlack readable bytes.
struct HashedColumn {
  std::string_view text;
  uint32_t hash = 0;
  uint32_t power = 1;
};

// Fills `row` with the twelve columns of `token`.
void BuildFeatureRow(std::string_view token, std::vector<std::string>& row);

// The same columns for the tagger's own path: views into the tokens, each row computed
// when first asked for and kept in a ring as wide as the templates reach, so that a
// sentence costs no memory per token here and no allocation at all.
class FeatureRows {
 public:
  // `tokens` must outlive the rows; `window` is the number of neighbouring rows in use at once.
  void Reset(const std::vector<std::string_view>& tokens, size_t window);
  size_t size() const { return tokens_ == nullptr ? 0 : tokens_->size(); }
  // Different after every reset of any FeatureRows (never 0), so that what was computed
  // for a row can be told from what another sentence's row gave.
  uint64_t Generation() const { return generation_; }
  std::string_view Token(size_t row) const { return (*tokens_)[row]; }
  // Column `column` (0 to 11) of row `row` (below size()) with its hash. A row's token
  // (column 0) is hashed at its first use, the other eleven columns together when one of
  // them is first asked for: a row is read by several templates at several neighbouring
  // tokens, and some uses need the token only.
  const HashedColumn& ColumnAt(size_t row, int column) {
    Cached& cached = At(row);
    if (cached.hashed <= column) HashColumns(cached, (*tokens_)[row], column);
    return cached.columns[column];
  }

 private:
  struct Cached {
    size_t row = TokenShape::kNone;
    int hashed = 0;  // columns [0, hashed) are: 0, 1 or all
    std::string text;  // the token and kColumnSlack zeros: the hashed columns view into it
    HashedColumn columns[kFeatureColumns];
  };
  Cached& At(size_t row) {
    Cached& cached = ring_[row & ringMask_];
    if (cached.row != row) {
      cached.row = row;
      cached.hashed = 0;
    }
    return cached;
  }
  static void HashColumns(Cached& cached, std::string_view token, int column);
  const std::vector<std::string_view>* tokens_ = nullptr;
  std::vector<Cached> ring_;
  size_t ringMask_ = 0;  // the ring's size is a power of two
  uint64_t generation_ = 0;
};

}  // namespace tarsel
