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

  bool sawNul_ = false;
  bool sawCarriageReturn_ = false;
  int formatLinesLeft_ = kFormatLines;
};

}  // namespace tarsel
