/*
 * Prepares templates as literals with precomputed hashes, and expands them piece by piece where
 * the header's inline path does not apply: when a piece would reach outside the sentence or a
 * column is invalid. Pieces hold offsets into one string of literals, so that string may
 * reallocate while the constructor fills it. For an expansion, AppendPieces wraps the rows and the
 * key buffer in a source and a sink, and ExpandPieces passes text from one to the other.
 */
#include "model/template_plan.h"

#include <algorithm>
#include <charconv>

#include "common/feature_hash.h"

namespace tarsel {

// With 250 of 256 bytes used, a request for 300 gives max(550, 512, 256) = 550. The old block is
// freed, so pointers from earlier Extend calls dangle; a start offset stays valid.
void KeyBuffer::Grow(size_t n) {
  const size_t capacity = std::max<size_t>({size_ + n, capacity_ * 2, 256});
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

TemplatePlan::TemplatePlan(const CRFPPTemplate& tpl) : text_(tpl.text), type_(tpl.type) {
  pieces_.reserve(tpl.items.size());
  for (const TemplateItem& item : tpl.items) {
    pieces_.push_back({AddLiteral(item.prefix), item.row, item.column});
  }
  suffix_ = AddLiteral(tpl.suffix);
  // Must follow the last literal: the fixed-size copies may read past the end of any literal, the
  // suffix included.
  literals_.append(kColumnSlack, '\0');
  single_ = pieces_.size() == 1 && suffix_.length == 0;
  for (const Piece& piece : pieces_) {
    validColumns_ = validColumns_ && piece.column >= 0 && piece.column < kFeatureColumns;
    lowestRow_ = std::min<long>(lowestRow_, piece.row);
    highestRow_ = std::max<long>(highestRow_, piece.row);
  }
}

TemplatePlan::Literal TemplatePlan::AddLiteral(std::string_view text) {
  Literal literal{static_cast<uint32_t>(literals_.size()), static_cast<uint32_t>(text.size()), 0,
                  1};
  for (char c : text) {
    literal.hash = FeatureHashStep(literal.hash, c);
    // Wraps modulo 2^32 like the hash. Two bytes give 31 * 31 = 961; an empty text keeps hash 0
    // and power 1, so appending it changes nothing.
    literal.power *= 31u;
  }
  literals_.append(text);
  return literal;
}

bool ReportInvalidColumns(const std::vector<CRFPPTemplate>& templates, Status& status) {
  bool any = false;
  for (const CRFPPTemplate& tpl : templates) {
    for (const TemplateItem& item : tpl.items) {
      if (item.column < 0 || item.column >= kFeatureColumns) {
        status.Warn("ERROR: invalid column " + std::to_string(item.column) + " in template \"" +
                    tpl.text + "\"");
        any = true;
        break;
      }
    }
  }
  return any;
}

namespace {

// The longest boundary token: "_B-" or "_B+" and a long in decimal.
constexpr size_t kBoundaryBytes = 26;

// Writes the boundary token of row `target`, outside a sentence of `count` rows, to `text`
// and returns its length: "_B-d" d rows before the first row, "_B+d" d after the last.
size_t WriteBoundary(long target, long count, char* text) {
  text[0] = '_';
  text[1] = 'B';
  text[2] = target < 0 ? '-' : '+';
  // In a sentence of 5 rows, row -2 gives "_B-2" and row 5, the first past the end, gives "_B+1".
  const long distance = target < 0 ? -target : target - count + 1;
  const auto [end, ec] = std::to_chars(text + 3, text + kBoundaryBytes, distance);
  (void)ec;
  return static_cast<size_t>(end - text);
}

// Feature rows into a key buffer, the hash carried along.
struct HashingSink {
  const std::string& literals;
  KeyBuffer& out;
  uint32_t hash;
  template <class Literal>
  void AppendLiteral(const Literal& literal) {
    CopyKeyBytes(out.Extend(literal.length), literals.data() + literal.offset, literal.length);
    // Equals stepping over the literal's bytes one by one, because its own hash was started from
    // 0.
    hash = hash * literal.power + literal.hash;
  }
  void Bytes(const char* text, size_t length) {
    CopyKeyBytes(out.Extend(length), text, length);
    for (size_t i = 0; i < length; ++i) hash = FeatureHashStep(hash, text[i]);
  }
};
// The tagger's rows always have the 12 columns: a template's invalid columns are reported
// once at load (ReportInvalidColumns), not at every token.
struct HashedRows {
  FeatureRows& rows;
  long Count() const { return static_cast<long>(rows.size()); }
  bool HasColumn(long, int column) const { return column >= 0 && column < kFeatureColumns; }
  void AppendColumn(long row, int column, HashingSink& sink) {
    const HashedColumn& text = rows.ColumnAt(static_cast<size_t>(row), column);
    CopyKeyBytes(sink.out.Extend(text.text.size()), text.text.data(), text.text.size());
    sink.hash = sink.hash * text.power + text.hash;
  }
};

}  // namespace

template <class Rows, class Sink>
bool TemplatePlan::ExpandPieces(Rows& rows, long row, Sink& sink) const {
  const long count = rows.Count();
  for (const Piece& piece : pieces_) {
    sink.AppendLiteral(piece.prefix);
    const long target = row + piece.row;
    if (target >= 0 && target < count) {
      if (!rows.HasColumn(target, piece.column)) {
        // Earlier text, this piece's prefix included, is already in the sink; AppendPieces cuts it
        // off again.
        return false;
      }
      rows.AppendColumn(target, piece.column, sink);
      continue;
    }
    char text[kBoundaryBytes];
    sink.Bytes(text, WriteBoundary(target, count, text));
  }
  sink.AppendLiteral(suffix_);
  return true;
}

bool TemplatePlan::AppendPieces(FeatureRows& rows, size_t row, KeyBuffer& out,
                                uint32_t& hash) const {
  const size_t start = out.size();
  HashedRows source{rows};
  HashingSink sink{literals_, out, hash};
  if (!ExpandPieces(source, static_cast<long>(row), sink)) {
    out.Truncate(start);
    return false;
  }
  // The sink carries its own copy of the hash, so the caller's value changes only once the whole
  // expansion has succeeded.
  hash = sink.hash;
  return true;
}

}  // namespace tarsel
