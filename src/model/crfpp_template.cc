/*
 * Turns CRF++ template lines into literal pieces and row/column references, then derives facts
 * about a whole template set from the result. ParseTemplate runs once per line, and the other
 * functions read the parsed items, so parsing comes first. ApplyCliqueRule uses the rows to size
 * the window around the current token, while ReportForeignColumns checks the columns against what
 * the tagger supplies. The two reporting functions only add messages to the caller's status and
 * leave the templates unchanged.
 */
#include "model/crfpp_template.h"

#include <algorithm>
#include <cstdio>

#include "model/template_plan.h"

namespace tarsel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Rows and columns beyond this are clamped: no sentence row or column lies that far, and
// clamping keeps the clique arithmetic free of overflow.
constexpr long kMaxOffset = 1 << 20;

// Expects digits only, the sign having been taken off by the caller. Clamping inside the loop
// keeps value at or below kMaxOffset before each multiplication, so a digit run of any length fits
// in a long. No digits at all gives 0.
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

}  // namespace

// Scans the line once with a small state machine. For "U05:%x[-1,0]/%x[0,0]" it yields the items
// ("U05:", -1, 0) and ("/", 0, 0) and an empty suffix.
CRFPPTemplate ParseTemplate(std::string_view line) {
  CRFPPTemplate tpl;
  tpl.text.assign(line);
  if (line.empty() || (line[0] != 'U' && line[0] != 'B')) return tpl;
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
        // A sequence that breaks off returns to kIdle without moving literal, so its characters
        // stay in the next item's prefix or in the suffix.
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
          // The row holds at least one character here, because kRow is entered only on a digit or
          // a minus sign. A lone "-" reads as row 0.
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
  // After a closing bracket at the end of the line, literal equals line.size(), for which substr
  // gives an empty view. Without references the whole line becomes the suffix, as for "B".
  tpl.suffix.assign(line.substr(literal));
  return tpl;
}

void ApplyCliqueRule(const std::vector<CRFPPTemplate>& templates, int& cliqueOffset,
                     int& cliqueSize) {
  // Starting both bounds at 0 keeps the current token inside the clique even when all rows lie on
  // one side of it.
  int least = 0;
  int greatest = 0;
  for (const CRFPPTemplate& tpl : templates) {
    if (tpl.type == 1) least = std::min(least, -1);
    for (const TemplateItem& item : tpl.items) {
      least = std::min(least, item.row);
      greatest = std::max(greatest, item.row);
    }
  }
  // Rows from -2 to 1 give offset 2 and size 4; a lone "B" gives 1 and 2.
  cliqueOffset = -least;
  cliqueSize = greatest - least + 1;
}

void WarnIgnoredBigramTemplates(const std::vector<CRFPPTemplate>& templates,
                                const std::string& path, Status& status) {
  for (const CRFPPTemplate& tpl : templates) {
    if (tpl.type == 1 && !tpl.items.empty()) {
      status.Warn("WARNING: bigram template \"" + tpl.text + "\" of \"" + path +
                  "\" is ignored in tagging: only \"B\" enters the transition score");
    }
  }
}

void ReportForeignColumns(const std::vector<CRFPPTemplate>& templates, int xSize,
                          const std::string& path, Status& status) {
  // Called before the early return so that column errors are reported whatever the header says.
  const bool invalid = ReportInvalidColumns(templates, status);
  if (!invalid && (xSize < 0 || xSize == kFeatureColumns)) return;
  std::string reason;
  if (xSize >= 0 && xSize != kFeatureColumns) {
    reason = "its header gives xsize: " + std::to_string(xSize);
  } else {
    for (const CRFPPTemplate& tpl : templates) {
      for (const TemplateItem& item : tpl.items) {
        // The empty check keeps the first offending reference as the reason.
        if (reason.empty() && (item.column < 0 || item.column >= kFeatureColumns)) {
          reason = "template \"" + tpl.text + "\" reads column " + std::to_string(item.column);
        }
      }
    }
  }
  status.Warn("WARNING: crf model \"" + path + "\" was trained on other columns (" + reason +
              "); the tagger gives each token 12 columns (the token, three flags, four "
              "prefixes, four suffixes): train the model on the output of \"rer_udarod-tool "
              "features\"");
}

}  // namespace tarsel
