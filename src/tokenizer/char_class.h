#pragma once

#include <cstdint>

namespace tarsel {

// What the tokenizer needs to know of a character. Past ASCII the classes come from the
// Unicode character database (scripts/make-unicode-tables writes unicode_tables.cc).
enum class CharClass : uint8_t {
  kOther,      // unassigned, private use, controls, and bytes that are not UTF-8
  kSpace,      // separates tokens
  kLetter,     // a letter without case, or a number that is not a digit
  kLower,      // a lower-case letter: no sentence starts with one
  kUpper,      // an upper-case or title-case letter
  kMark,       // joins the character before it: combining marks, joiners, emoji modifiers
  kDigit,
  kOpen,       // an opening bracket
  kClose,      // a closing bracket
  kQuote,      // a quotation mark that opens or closes, by script
  kDash,
  kTerminal,   // ends a sentence: full stops, question and exclamation marks of any script
  kPunct,      // other punctuation
  kSymbol,     // currency, mathematical and other symbols
  kEmoji,      // pictographs: one token each, with their modifiers
  kIdeograph,  // CJK ideographs and kana: one token each
};

// The class of a code point past ASCII (from the generated tables).
CharClass UnicodeClass(uint32_t codePoint);

// The class of any code point.
CharClass ClassOf(uint32_t codePoint);

}  // namespace tarsel
