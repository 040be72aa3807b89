/*
 * Gives each code point its character class: ASCII from a table of 128 entries built at compile
 * time, everything above it from UnicodeClass.
 */
#include "tokenizer/char_class.h"

#include <array>

namespace tarsel {

namespace {

constexpr std::array<CharClass, 128> AsciiClasses() {
  std::array<CharClass, 128> classes{};
  for (unsigned c = 0; c < 128; ++c) {
    CharClass k = CharClass::kOther;
    // '\t' to '\r' also takes in newline, vertical tab and form feed.
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      k = CharClass::kSpace;
    } else if (c >= 'A' && c <= 'Z') {
      k = CharClass::kUpper;
    } else if (c >= 'a' && c <= 'z') {
      k = CharClass::kLower;
    } else if (c >= '0' && c <= '9') {
      k = CharClass::kDigit;
    } else if (c == '(' || c == '[' || c == '{') {
      k = CharClass::kOpen;
    } else if (c == ')' || c == ']' || c == '}') {
      k = CharClass::kClose;
    } else if (c == '"' || c == '\'' || c == '`') {
      k = CharClass::kQuote;
    } else if (c == '-') {
      k = CharClass::kDash;
    } else if (c == '.' || c == '!' || c == '?') {
      k = CharClass::kTerminal;
    } else if (c == '$' || c == '+' || c == '<' || c == '=' || c == '>' || c == '^' ||
               c == '|' || c == '~') {
      k = CharClass::kSymbol;
    } else if (c > ' ' && c < 127) {
      // Must stay the last test, since its range covers all printable ASCII; here it gets only
      // leftovers such as ',', '%' and '_'. Other controls and 127 stay kOther, which the
      // tokenizer counts as word characters.
      k = CharClass::kPunct;
    }
    classes[c] = k;
  }
  return classes;
}

constexpr std::array<CharClass, 128> kAscii = AsciiClasses();

}  // namespace

CharClass ClassOf(uint32_t codePoint) {
  return codePoint < 128 ? kAscii[codePoint] : UnicodeClass(codePoint);
}

}  // namespace tarsel
