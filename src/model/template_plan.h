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

// The bytes of one token's feature strings, back to back. It only grows, so that once it
// has seen the longest token's strings tagging allocates nothing here.
class KeyBuffer {
 public:
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  std::string_view view(size_t start, size_t length) const {
    return std::string_view(data_.get() + start, length);
  }
  // Appends `n` uninitialised bytes and returns where they start.
  char* extend(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    char* at = data_.get() + size_;
    size_ += n;
    return at;
  }
  void truncate(size_t size) { size_ = size; }

 private:
  void grow(size_t n);
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// One template prepared for the tagger's path: its literal texts with their hashes and the
// power of 31 that their length multiplies a hash by, so that appending a literal or a
// row's column (hashed once per row by FeatureRows) costs one multiply-add instead of a
// step per byte. Gives exactly the bytes, hash and messages of CRFPPTemplate::appendForRow.
class TemplatePlan {
 public:
  explicit TemplatePlan(const CRFPPTemplate& tpl);

  int type() const { return type_; }
  // Appends the expansion at row `row` to `out`, carrying `hash` over its bytes. On an
  // invalid column it reports, leaves `out` and `hash` as they were and returns false.
  bool append(FeatureRows& rows, size_t row, KeyBuffer& out, uint32_t& hash) const;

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
  Literal addLiteral(std::string_view text);
  void appendLiteral(const Literal& literal, KeyBuffer& out, uint32_t& hash) const;

  std::string text_;
  std::string literals_;
  std::vector<Piece> pieces_;
  Literal suffix_;
  int type_ = -1;
};

}  // namespace tarsel
