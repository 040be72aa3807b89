#include "model/template_plan.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "model/feature_table.h"

namespace tarsel {

namespace {

// Short copies inline: most pieces are a few bytes, below what a call to memcpy is worth.
// Every read and write stays inside [0, n) of its side.
inline void CopyBytes(char* to, const char* from, size_t n) {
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

}  // namespace

void KeyBuffer::grow(size_t n) {
  const size_t capacity = std::max<size_t>({size_ + n, capacity_ * 2, 256});
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

TemplatePlan::TemplatePlan(const CRFPPTemplate& tpl) : text_(tpl.text), type_(tpl.type) {
  pieces_.reserve(tpl.items.size());
  for (const TemplateItem& item : tpl.items) {
    pieces_.push_back({addLiteral(item.prefix), item.row, item.column});
  }
  suffix_ = addLiteral(tpl.suffix);
}

TemplatePlan::Literal TemplatePlan::addLiteral(std::string_view text) {
  Literal literal{static_cast<uint32_t>(literals_.size()), static_cast<uint32_t>(text.size()), 0,
                  1};
  for (char c : text) {
    literal.hash = FeatureHashStep(literal.hash, c);
    literal.power *= 31u;
  }
  literals_.append(text);
  return literal;
}

inline void TemplatePlan::appendLiteral(const Literal& literal, KeyBuffer& out,
                                        uint32_t& hash) const {
  CopyBytes(out.extend(literal.length), literals_.data() + literal.offset, literal.length);
  hash = hash * literal.power + literal.hash;
}

bool TemplatePlan::append(FeatureRows& rows, size_t row, KeyBuffer& out, uint32_t& hash) const {
  const size_t start = out.size();
  uint32_t h = hash;
  const long count = static_cast<long>(rows.size());
  for (const Piece& piece : pieces_) {
    appendLiteral(piece.prefix, out, h);
    const long target = static_cast<long>(row) + piece.row;
    if (target >= 0 && target < count) {
      if (piece.column < 0 || piece.column >= kFeatureColumns) {
        std::cerr << "ERROR: invalid column " << piece.column << " in template \"" << text_
                  << "\"\n";
        out.truncate(start);
        return false;
      }
      const HashedColumn& column = rows.hashedColumn(static_cast<size_t>(target), piece.column);
      CopyBytes(out.extend(column.text.size()), column.text.data(), column.text.size());
      h = h * column.power + column.hash;
      continue;
    }
    // Outside the sentence: "_B-d" d rows before the first, "_B+d" d after the last.
    char text[26] = {'_', 'B', target < 0 ? '-' : '+'};
    const long distance = target < 0 ? -target : target - count + 1;
    const auto [end, ec] = std::to_chars(text + 3, text + sizeof text, distance);
    (void)ec;
    const size_t length = static_cast<size_t>(end - text);
    CopyBytes(out.extend(length), text, length);
    for (size_t i = 0; i < length; ++i) h = FeatureHashStep(h, text[i]);
  }
  appendLiteral(suffix_, out, h);
  hash = h;
  return true;
}

}  // namespace tarsel
