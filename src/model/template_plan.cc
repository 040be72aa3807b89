#include "model/template_plan.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "common/feature_hash.h"

namespace tarsel {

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
  literals_.append(kColumnSlack, '\0');
  single_ = pieces_.size() == 1 && suffix_.length == 0;
  for (const Piece& piece : pieces_) {
    validColumns_ = validColumns_ && piece.column >= 0 && piece.column < kFeatureColumns;
    lowestRow_ = std::min<long>(lowestRow_, piece.row);
    highestRow_ = std::max<long>(highestRow_, piece.row);
  }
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
  CopyKeyBytes(out.extend(literal.length), literals_.data() + literal.offset, literal.length);
  hash = hash * literal.power + literal.hash;
}

bool TemplatePlan::appendPieces(FeatureRows& rows, size_t row, KeyBuffer& out,
                                uint32_t& hash) const {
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
      CopyKeyBytes(out.extend(column.text.size()), column.text.data(), column.text.size());
      h = h * column.power + column.hash;
      continue;
    }
    // Outside the sentence: "_B-d" d rows before the first, "_B+d" d after the last.
    char text[26] = {'_', 'B', target < 0 ? '-' : '+'};
    const long distance = target < 0 ? -target : target - count + 1;
    const auto [end, ec] = std::to_chars(text + 3, text + sizeof text, distance);
    (void)ec;
    const size_t length = static_cast<size_t>(end - text);
    CopyKeyBytes(out.extend(length), text, length);
    for (size_t i = 0; i < length; ++i) h = FeatureHashStep(h, text[i]);
  }
  appendLiteral(suffix_, out, h);
  hash = h;
  return true;
}

}  // namespace tarsel
