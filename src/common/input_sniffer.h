#pragma once

#include <cstddef>
#include <string_view>

#include "common/status.h"

namespace tarsel {

// Looks at the start of the input for what is not plain tokenized text and warns once about
// each finding; the input is tagged as it is all the same. The warnings are returned, for the
// tagger to write where they fall among its output.
class InputSniffer {
 public:
  // Looks at input line `number` (from 1), as read, before it is tagged: the warnings it
  // gives (none, one, or a byte-order mark's and a carriage return's), never failed.
  Status Look(std::string_view line, size_t number);

 private:
  static constexpr int kFormatLines = 5;
  // Untokenized text is judged on its first lines, up to so many tokens.
  static constexpr int kProseLines = 20;
  static constexpr size_t kProseTokens = 200;

  // Whether the lines so far, with `line`, look untokenized.
  bool LooksUntokenized(std::string_view line);

  bool sawNul_ = false;
  bool sawCarriageReturn_ = false;
  int formatLinesLeft_ = kFormatLines;
  int proseLinesLeft_ = kProseLines;
  size_t proseTokens_ = 0;
  size_t glued_ = 0;  // tokens with punctuation glued to a word
};

}  // namespace tarsel
