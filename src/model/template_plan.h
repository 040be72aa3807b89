#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/feature_rows.h"
#include "model/crfpp_template.h"

namespace tarsel {

// Short copies inline: most pieces of a feature string are a few bytes, below what a call
// to memcpy is worth. Every read and write stays inside [0, n) of its side.
inline void CopyKeyBytes(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 16) {
    std::memcpy(to, from, n);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Copies n bytes with fixed-size moves where n is short: both sides must have kColumnSlack
// bytes past n that may be read (from) and overwritten (to).
inline void CopyPaddedBytes(char* to, const char* from, size_t n) {
  if (n <= 16) {
    std::memcpy(to, from, 16);
  } else if (n <= 32) {
    std::memcpy(to, from, 32);
  } else {
    std::memcpy(to, from, n);
  }
}

// The bytes of one token's feature strings, back to back. It only grows, so that once it
// has seen the longest token's strings tagging allocates nothing here.
class KeyBuffer {
 public:
  void Clear() { size_ = 0; }
  size_t size() const { return size_; }
  std::string_view View(size_t start, size_t length) const {
    return std::string_view(data_.get() + start, length);
  }
  // Appends `n` uninitialised bytes and returns where they start; kColumnSlack bytes past
  // them may be overwritten too.
  char* Extend(size_t n) {
    if (capacity_ - size_ < n + kColumnSlack) Grow(n + kColumnSlack);
    char* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  void Truncate(size_t size) { size_ = size; }

 private:
  void Grow(size_t n);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A template prepared for expansion, the one expander of tagging and training: its literal
// texts with their hashes and the power of 31 that their length multiplies a hash by, so
// that appending a literal or a row's column (hashed once per row by FeatureRows) costs one
// multiply-add instead of a step per byte.
//
// The expansion at row t: each piece's prefix, then column c of row t + r where that row
// lies in the sentence, or else the boundary token "_B-d" (d rows before the first row)
// or "_B+d" (d rows after the last), as CRF++ names them in training; then the suffix. A
// column the row does not have makes the expansion empty, silently: the 12 columns of the
// feature rows are known at load, where the loaders call ReportInvalidColumns once.
class TemplatePlan {
 public:
  explicit TemplatePlan(const CRFPPTemplate& tpl);

  int Type() const { return type_; }
  // Whether every piece names one row, the same for all, and a valid column: the string is
  // then a function of that row's token alone. `row` is that row, relative to the token
  // (0 for a template without pieces).
  bool ReadsOneRow(int& row) const {
    row = pieces_.empty() ? 0 : pieces_[0].row;
    for (const Piece& piece : pieces_) {
      if (piece.row != row) return false;
    }
    return validColumns_;
  }
  // For such a template, appends the expansion whose pieces read row `target` (below
  // rows.size()), carrying `hash` over its bytes: the expansion at row target - row.
  void AppendReading(FeatureRows& rows, size_t target, KeyBuffer& out, uint32_t& hash) const {
    const long at = static_cast<long>(target);
    uint32_t h = hash;
    for (const Piece& piece : pieces_) AppendPiece(piece, rows, at - piece.row, out, h);
    AppendSuffix(out, h);
    hash = h;
  }
  // Appends the expansion at row `row` to `out`, carrying `hash` over its bytes. On an
  // invalid column it leaves `out` and `hash` as they were and returns false.
  bool Append(FeatureRows& rows, size_t row, KeyBuffer& out, uint32_t& hash) const {
    // Inline where every piece names a valid column of a row inside the sentence, as at
    // all but a sentence's edges: fixed-size copies and one hash step per piece.
    const long at = static_cast<long>(row);
    if (!validColumns_ || at + lowestRow_ < 0 ||
        at + highestRow_ >= static_cast<long>(rows.size())) {
      return AppendPieces(rows, row, out, hash);
    }
    if (single_) {
      // The common case, a prefix and one column, without the loop.
      AppendPiece(pieces_[0], rows, at, out, hash);
      return true;
    }
    uint32_t h = hash;
    for (const Piece& piece : pieces_) AppendPiece(piece, rows, at, out, h);
    AppendSuffix(out, h);
    hash = h;
    return true;
  }

 private:
  struct Literal {
    uint32_t offset;  // into literals_
    uint32_t length;
    uint32_t hash;
    uint32_t power;
  };
  struct Piece {
    Literal prefix;
    int row;
    int column;
  };
  Literal AddLiteral(std::string_view text);
  // A piece's prefix and its column at row `at` + piece.row, which must lie in the sentence.
  void AppendPiece(const Piece& piece, FeatureRows& rows, long at, KeyBuffer& out,
                   uint32_t& hash) const {
    const HashedColumn& column =
        rows.ColumnAt(static_cast<size_t>(at + piece.row), piece.column);
    const Literal& prefix = piece.prefix;
    char* to = out.Extend(prefix.length + column.text.size());
    CopyPaddedBytes(to, literals_.data() + prefix.offset, prefix.length);
    CopyPaddedBytes(to + prefix.length, column.text.data(), column.text.size());
    hash = (hash * prefix.power + prefix.hash) * column.power + column.hash;
  }
  // The literal after the last piece, with fixed-size copies.
  void AppendSuffix(KeyBuffer& out, uint32_t& hash) const {
    if (suffix_.length == 0) return;
    CopyPaddedBytes(out.Extend(suffix_.length), literals_.data() + suffix_.offset, suffix_.length);
    hash = hash * suffix_.power + suffix_.hash;
  }
  bool AppendPieces(FeatureRows& rows, size_t row, KeyBuffer& out, uint32_t& hash) const;
  // The expansion piece by piece, over any rows: `rows` gives count(), HasColumn(row,
  // column) and AppendColumn(row, column, sink); `sink` takes literals (literal) and the
  // boundary tokens' bytes (bytes). False on an invalid column.
  template <class Rows, class Sink>
  bool ExpandPieces(Rows& rows, long row, Sink& sink) const;

  std::string text_;
  std::string literals_;  // followed by kColumnSlack zeros
  std::vector<Piece> pieces_;
  Literal suffix_;
  // Every piece's column lies in 0 to 11; the rows the pieces reach, relative to the token.
  bool validColumns_ = true;
  bool single_ = false;  // one piece and no suffix
  long lowestRow_ = 0;
  long highestRow_ = 0;
  int type_ = -1;
};

// "ERROR: invalid column C in template "T"" in `status` once for each template that reads
// a column outside the 12 of the feature rows (its first such column), in template order;
// whether there was one.
bool ReportInvalidColumns(const std::vector<CRFPPTemplate>& templates, Status& status);

}  // namespace tarsel
