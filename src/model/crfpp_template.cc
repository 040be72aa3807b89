#include "model/crfpp_template.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "common/feature_hash.h"

namespace tarsel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Rows and columns beyond this are clamped: no sentence row or column lies that far, and
// clamping keeps the clique arithmetic free of overflow.
constexpr long kMaxOffset = 1 << 20;

int ParseClampedNumber(std::string_view digits, bool negative) {
  long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > kMaxOffset) {
      value = kMaxOffset;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

void AppendHashed(std::string& out, std::string_view text, uint32_t& hash) {
  for (char c : text) hash = FeatureHashStep(hash, c);
  out.append(text);
}

void AppendBoundary(std::string& out, char sign, long distance, uint32_t& hash) {
  char text[26] = {'_', 'B', sign};
  auto [end, ec] = std::to_chars(text + 3, text + sizeof text, distance);
  (void)ec;
  AppendHashed(out, std::string_view(text, static_cast<size_t>(end - text)), hash);
}

void AppendBoundary(std::string& out, char sign, long distance) {
  uint32_t unused = 0;
  AppendBoundary(out, sign, distance, unused);
}

void ReportInvalidColumn(int column, const std::string& text) {
  std::cerr << "ERROR: invalid column " << column << " in template \"" << text << "\"\n";
}

}  // namespace

CRFPPTemplate ParseTemplate(std::string_view line) {
  CRFPPTemplate tpl;
  tpl.text.assign(line);
  if (line.empty() || (line[0] != 'U' && line[0] != 'B')) {
    std::cerr << "ERROR: unexpected template type \"" << line << "\"\n";
    return tpl;
  }
  tpl.type = line[0] == 'U' ? 0 : 1;

  enum class State { kIdle, kPercent, kLetter, kBracket, kRow, kComma, kColumn };
  State state = State::kIdle;
  size_t literal = 0, percent = 0, rowStart = 0, rowEnd = 0, columnStart = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    switch (state) {
      case State::kIdle:
        if (c == '%') {
          percent = i;
          state = State::kPercent;
        }
        break;
      case State::kPercent:
        state = c == 'x' ? State::kLetter : State::kIdle;
        break;
      case State::kLetter:
        state = c == '[' ? State::kBracket : State::kIdle;
        break;
      case State::kBracket:
        if (IsDigit(c) || c == '-') {
          rowStart = i;
          state = State::kRow;
        } else {
          state = State::kIdle;
        }
        break;
      case State::kRow:
        if (c == ',') {
          rowEnd = i;
          state = State::kComma;
        } else if (!IsDigit(c)) {
          state = State::kIdle;
        }
        break;
      case State::kComma:
        if (IsDigit(c)) {
          columnStart = i;
          state = State::kColumn;
        } else {
          state = State::kIdle;
        }
        break;
      case State::kColumn:
        if (c == ']') {
          std::string_view row = line.substr(rowStart, rowEnd - rowStart);
          bool negative = row[0] == '-';
          TemplateItem item;
          item.row = ParseClampedNumber(negative ? row.substr(1) : row, negative);
          item.column = ParseClampedNumber(line.substr(columnStart, i - columnStart), false);
          item.prefix.assign(line.substr(literal, percent - literal));
          tpl.items.push_back(std::move(item));
          ++tpl.itemCount;
          literal = i + 1;
          state = State::kIdle;
        } else if (!IsDigit(c)) {
          state = State::kIdle;
        }
        break;
    }
  }
  tpl.suffix.assign(line.substr(literal));
  return tpl;
}

void ApplyCliqueRule(const std::vector<CRFPPTemplate>& templates, int& cliqueOffset,
                     int& cliqueSize) {
  int least = 0;
  int greatest = 0;
  for (const CRFPPTemplate& tpl : templates) {
    if (tpl.type == 1) least = std::min(least, -1);
    for (const TemplateItem& item : tpl.items) {
      least = std::min(least, item.row);
      greatest = std::max(greatest, item.row);
    }
  }
  cliqueOffset = -least;
  cliqueSize = greatest - least + 1;
}

void WarnIgnoredBigramTemplates(const std::vector<CRFPPTemplate>& templates,
                                const std::string& path) {
  for (const CRFPPTemplate& tpl : templates) {
    if (tpl.type == 1 && !tpl.items.empty()) {
      std::cerr << "WARNING: bigram template \"" << tpl.text << "\" of \"" << path
                << "\" is ignored in tagging: only \"B\" enters the transition score\n";
    }
  }
}

bool CRFPPTemplate::appendToClique(const Sentence& sentence, const std::vector<int>& clique,
                                   int position, std::string& out) const {
  const size_t start = out.size();
  const long slots = static_cast<long>(clique.size());
  // The current token's row, from which boundary distances are counted.
  const long current = position >= 0 && position < slots ? clique[position] : -1;
  const long rows = static_cast<long>(sentence.size());
  for (const TemplateItem& item : items) {
    out += item.prefix;
    const long k = static_cast<long>(position) + item.row;
    if (k >= 0 && k < slots && clique[k] >= 0) {
      const std::vector<std::string>& row = sentence[clique[k]];
      if (item.column < 0 || static_cast<size_t>(item.column) >= row.size()) {
        ReportInvalidColumn(item.column, text);
        out.resize(start);
        return false;
      }
      out += row[item.column];
      continue;
    }
    // Outside the sentence: "_B-d" d tokens before the first, "_B+d" d after the last, as
    // the trainer names them.
    if (current < 0) {
      if (item.row < 0) {
        AppendBoundary(out, '-', -static_cast<long>(item.row));
      } else {
        AppendBoundary(out, '+', item.row);
      }
    } else {
      const long target = current + item.row;
      if (target < 0) {
        AppendBoundary(out, '-', -target);
      } else {
        AppendBoundary(out, '+', target - rows + 1);
      }
    }
  }
  out += suffix;
  return true;
}

bool CRFPPTemplate::appendForRow(FeatureRows& rows, size_t row, std::string& out,
                                 uint32_t& hash) const {
  const size_t start = out.size();
  const uint32_t startHash = hash;
  const long count = static_cast<long>(rows.size());
  for (const TemplateItem& item : items) {
    AppendHashed(out, item.prefix, hash);
    const long target = static_cast<long>(row) + item.row;
    if (target < 0) {
      AppendBoundary(out, '-', -target, hash);
    } else if (target >= count) {
      AppendBoundary(out, '+', target - count + 1, hash);
    } else if (item.column < 0 || item.column >= kFeatureColumns) {
      ReportInvalidColumn(item.column, text);
      out.resize(start);
      hash = startHash;
      return false;
    } else {
      AppendHashed(out, rows.column(static_cast<size_t>(target), item.column), hash);
    }
  }
  AppendHashed(out, suffix, hash);
  return true;
}

std::string CRFPPTemplate::applyToClique(const Sentence& sentence, const std::vector<int>& clique,
                                         int position) const {
  std::string out;
  appendToClique(sentence, clique, position, out);
  return out;
}

}  // namespace tarsel
