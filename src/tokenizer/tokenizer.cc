#include "tokenizer/tokenizer.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace tarsel {

namespace {

using namespace std::string_view_literals;

// A byte that is not UTF-8 gets a code point past Unicode's, so that it equals no character.
constexpr uint32_t kNotUtf8 = 0x110000;
constexpr uint32_t kRightQuote = 0x2019;  // ’, the apostrophe of typeset text
constexpr uint32_t kZeroWidthJoiner = 0x200D;
constexpr std::string_view kApostrophe = "\xE2\x80\x99";

// Words that end in "." as abbreviations, lower case, without the "." (those of one letter,
// and those with an inner "." such as "u.s", are abbreviations anyway). From the tokens of
// the two corpora that keep their "." more often than not; sorted, for binary search.
constexpr auto kUdAbbreviations = std::to_array<std::string_view>({
    "al", "apr", "attn", "aug", "ave", "blvd", "capt", "cf", "co", "col", "conf", "corp",
    "dec", "dept", "dr", "eg", "esp", "est", "et", "ext", "feb", "fig", "fri", "ft", "gen",
    "gov", "inc", "jan", "jr", "jul", "jun", "lb", "lbs", "lt", "ltd", "mar", "min", "mins",
    "mon", "mr", "mrs", "ms", "mt", "no", "nov", "oct", "oz", "pp", "prof", "ps", "rd", "rec",
    "rep", "reps", "rev", "sec", "sen", "sep", "sept", "sgt", "sr", "st", "thu", "thur",
    "thurs", "tue", "tues", "vol", "vs", "yrs",
});
constexpr auto kBrownAbbreviations = std::to_array<std::string_view>({
    "ala", "ariz", "assn", "atty", "aug", "av", "ave", "bldg", "blvd", "brig", "ca", "cal",
    "calif", "capt", "cc", "cf", "ch", "chap", "chmn", "cir", "cm", "cmdr", "co", "col",
    "colo", "conn", "corp", "ct", "cu", "dec", "del", "dept", "dia", "dist", "dr", "drs",
    "ed", "eng", "eq", "eqn", "etc", "feb", "fed", "fig", "figs", "fla", "ft", "ga", "gen",
    "gm", "gov", "hon", "hp", "hr", "inc", "ind", "jan", "jas", "jr", "kan", "kans", "kas",
    "ky", "lb", "lbs", "lt", "ltd", "maj", "messrs", "mfg", "mg", "mich", "minn", "ml", "mm",
    "mmes", "mont", "mos", "mr", "mrs", "msec", "mt", "mts", "nev", "no", "nos", "nov", "oct",
    "okla", "op", "ore", "oz", "pa", "penna", "pfc", "pp", "prof", "pt", "rd", "ref", "rep",
    "reps", "rev", "rte", "sec", "sen", "sens", "sept", "seq", "sp", "sq", "sr", "st",
    "supt", "tenn", "tex", "va", "viz", "vol", "vs", "wash", "wis", "wm", "yd", "yrs",
});

// The first parts that keep their hyphen in the Web Treebank ("e-mail", "non-profit").
constexpr auto kUdHyphenPrefixes = std::to_array<std::string_view>({
    "anti", "co", "counter", "cross", "e", "ex", "intra", "micro", "mid", "multi", "neo",
    "non", "over", "post", "pre", "pro", "psycho", "re", "semi", "socio", "sub", "un", "vice",
});

// Units that the Web Treebank cuts from the number before them ("5pm", "20kg").
constexpr auto kUdUnits = std::to_array<std::string_view>({
    "am", "cm", "ft", "g", "gb", "ghz", "hr", "hrs", "k", "kb", "kg", "km", "kw", "lb", "lbs",
    "m", "mb", "mg", "mhz", "min", "mins", "minutes", "ml", "mm", "mmbtu", "mph", "mw", "mwh",
    "oz", "pm",
});

// Words that an apostrophe before them keeps ("'em", "'til", "'n'", and clitics written apart
// as in "Jones 's").
constexpr auto kApostropheWords = std::to_array<std::string_view>({
    "cause", "d", "em", "ll", "m", "n", "re", "s", "til", "tis", "twas", "ve",
});

// Tokens that the Web Treebank reads as two words without an apostrophe: the token, lower
// case, and the length of its first word ("gonna" = "gon" + "na", "dont" = "do" + "nt").
struct Joined {
  std::string_view token;
  size_t first;
};
constexpr auto kUdJoined = std::to_array<Joined>({
    {"aint", 2}, {"arent", 3}, {"cannot", 3}, {"cant", 2}, {"couldnt", 5}, {"didnt", 3},
    {"doesnt", 4}, {"dont", 2}, {"dunno", 3}, {"elses", 4}, {"gonna", 3}, {"gotta", 3},
    {"heres", 4}, {"hes", 2}, {"im", 1}, {"isnt", 2}, {"itll", 2}, {"ive", 1}, {"outta", 3},
    {"shouldnt", 6}, {"thats", 4}, {"theres", 5}, {"wanna", 3}, {"wasnt", 3}, {"whats", 4},
    {"wont", 2}, {"wouldnt", 5}, {"youll", 3}, {"youre", 3},
});

// The French words that elide their vowel before the apostrophe, lower case: "l'homme" is
// "l'" + "homme", while "aujourd'hui" stays whole.
constexpr auto kFrenchElisions = std::to_array<std::string_view>({
    "c", "d", "j", "jusqu", "l", "lorsqu", "m", "n", "presqu", "puisqu", "qu", "quelqu",
    "quoiqu", "s", "t",
});

// The French pronouns that a hyphen joins to the verb before them, lower case, the hyphen left
// out: "est-ce" is "est" + "-ce", "a-t-il" is "a" + "-t-il".
constexpr auto kFrenchPronouns = std::to_array<std::string_view>({
    "ce", "elle", "elles", "en", "il", "ils", "je", "la", "le", "les", "leur", "lui", "moi",
    "nous", "on", "t-elle", "t-elles", "t-il", "t-ils", "t-on", "toi", "tu", "vous", "y",
});
constexpr size_t kLongestPronoun = 7;

// The Welsh clitics that UD Welsh-CCG cuts from the word before their apostrophe, lower case,
// the apostrophe left out: "i'r" is "i" + "'r", "sy'n" is "sy" + "'n", "a'i" is "a" + "'i".
// Its training set makes 1,152 of its 1,153 such cuts with these (the other: "'na" once), and
// keeps whole its words with an apostrophe before other letters ("O'dd", "on'd"); the four it
// keeps whole with "'n" ("y'n", "bo'n"...) are cut.
constexpr auto kWelshClitics = std::to_array<std::string_view>({
    "ch", "i", "m", "n", "r", "th", "u", "w",
});

bool IsArmenianLetter(uint32_t code) { return code >= 0x531 && code <= 0x587; }

// Armenian's emphasis, exclamation and question marks, written over the stressed vowel: inside
// their word ("Ի՞նչ") or at its end ("թե՞"), never a token of their own.
bool IsArmenianStress(uint32_t code) { return code == 0x55B || code == 0x55C || code == 0x55E; }

// Emoticons, kept whole when nothing of a word follows them.
constexpr auto kEmoticons = std::to_array<std::string_view>({
    ":)", ":-)", ":(", ":-(", ";)", ";-)", ":D", ":-D", ":P", ":-P", ":p", ":-p", ":/",
    ":-/", ":'(", ":')", ":o", ":O", ":|", ":]", ":[", ":*", "=)", "=(", ";D", "<3", "^_^",
    "^^", "-_-", ">:(", ":-|",
});

template <size_t N>
bool Holds(const std::array<std::string_view, N>& sorted, std::string_view word) {
  return !word.empty() && std::binary_search(sorted.begin(), sorted.end(), word);
}

bool IsWord(CharClass c) {
  return c == CharClass::kLetter || c == CharClass::kLower || c == CharClass::kUpper ||
         c == CharClass::kDigit || c == CharClass::kMark || c == CharClass::kOther;
}
bool IsLetter(CharClass c) {
  return c == CharClass::kLetter || c == CharClass::kLower || c == CharClass::kUpper;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithLower(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t k = 0; k < suffix.size(); ++k) {
    if (LowerAscii(text[text.size() - suffix.size() + k]) != suffix[k]) return false;
  }
  return true;
}

bool StartsWithLower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    if (LowerAscii(text[k]) != prefix[k]) return false;
  }
  return true;
}

// A URL or an e-mail address: kept whole.
bool IsAddress(std::string_view text) {
  for (std::string_view scheme : {"http://"sv, "https://"sv, "ftp://"sv, "www."sv, "mailto:"sv}) {
    if (StartsWithLower(text, scheme) && text.size() > scheme.size()) return true;
  }
  if (text.find("://") != std::string_view::npos) return true;
  // local@domain.tld, with something on each side of the "@" and of a "." after it.
  const size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  const size_t dot = text.find('.', at + 2);
  return dot != std::string_view::npos && dot + 1 < text.size();
}

// The code point at byte `at` of `text` and its length in bytes; a byte that is not UTF-8 is
// kNotUtf8 plus the byte, of length 1.
uint32_t CodePointAt(std::string_view text, size_t at, size_t& length) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  length = 1;
  if (lead < 0x80) return lead;
  length = Utf8Length(text.substr(at));
  if (length == 0) {
    length = 1;
    return kNotUtf8 + lead;
  }
  uint32_t code = lead & (0x7Fu >> length);
  for (size_t k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
  }
  return code;
}

static_assert(std::is_sorted(kUdAbbreviations.begin(), kUdAbbreviations.end()));
static_assert(std::is_sorted(kBrownAbbreviations.begin(), kBrownAbbreviations.end()));
static_assert(std::is_sorted(kUdHyphenPrefixes.begin(), kUdHyphenPrefixes.end()));
static_assert(std::is_sorted(kApostropheWords.begin(), kApostropheWords.end()));
static_assert(std::is_sorted(kUdUnits.begin(), kUdUnits.end()));
static_assert(std::is_sorted(kFrenchElisions.begin(), kFrenchElisions.end()));
static_assert(std::is_sorted(kFrenchPronouns.begin(), kFrenchPronouns.end()));
static_assert(std::is_sorted(kWelshClitics.begin(), kWelshClitics.end()));

}  // namespace

std::optional<Tokenizer::Convention> Tokenizer::Parse(std::string_view name) {
  if (name == "ud") return Convention::kUd;
  if (name == "brown") return Convention::kBrown;
  if (name == "neutral") return Convention::kNeutral;
  if (name == "french") return Convention::kFrench;
  if (name == "welsh") return Convention::kWelsh;
  return std::nullopt;
}

Tokenizer::Convention Tokenizer::ForLabels(const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    if (label == "PRT" || label == "CONJ") return Convention::kBrown;
  }
  return Convention::kUd;
}

Tokenizer::Convention Tokenizer::ForLanguage(std::string_view language,
                                             const std::vector<std::string>& labels) {
  if (language.empty() || language == "English") return ForLabels(labels);
  if (language == "French") return Convention::kFrench;
  return language == "Welsh" ? Convention::kWelsh : Convention::kNeutral;
}

void Tokenizer::Tokenize(std::string_view line) {
  line_ = line;
  tokens_.clear();
  words_.clear();
  sentences_.clear();
  singleQuoteOpen_ = false;
  Decode(line);
  const size_t n = chars_.size();
  for (size_t i = 0; i < n;) {
    if (chars_[i].charClass == CharClass::kSpace) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && chars_[j].charClass != CharClass::kSpace) ++j;
    Chunk(i, j);
    i = j;
  }
  for (Token& token : tokens_) {
    token.firstWord = words_.size();
    if (convention_ == Convention::kUd) {
      SplitWords(token);
    } else {
      words_.push_back({token.begin, token.end});
    }
    token.wordCount = words_.size() - token.firstWord;
  }
  SplitSentences();
}

void Tokenizer::Decode(std::string_view line) {
  chars_.clear();
  for (size_t at = 0; at < line.size();) {
    size_t length = 0;
    const uint32_t code = CodePointAt(line, at, length);
    const CharClass c = code >= kNotUtf8 ? CharClass::kOther : ClassOf(code);
    chars_.push_back({at, code, static_cast<uint8_t>(length), c});
    at += length;
  }
}

std::string_view Tokenizer::Lower(size_t first, size_t end) const {
  size_t n = 0;
  for (size_t k = first; k < end; ++k) {
    const uint32_t c = chars_[k].codePoint;
    if (c >= 128 || n == sizeof lower_) return {};
    lower_[n++] = LowerAscii(static_cast<char>(c));
  }
  return {lower_, n};
}

// One run of characters between white space.
void Tokenizer::Chunk(size_t first, size_t last) {
  // An address inside quotes or brackets, or before punctuation, is kept whole: the
  // characters around it are cut as usual.
  size_t core = first;
  while (core < last && (chars_[core].charClass == CharClass::kOpen ||
                         chars_[core].charClass == CharClass::kQuote || Is(core, '<'))) {
    ++core;
  }
  size_t coreEnd = last;
  while (coreEnd > core) {
    const CharClass c = chars_[coreEnd - 1].charClass;
    if (c != CharClass::kClose && c != CharClass::kQuote && c != CharClass::kTerminal &&
        !Is(coreEnd - 1, ',') && !Is(coreEnd - 1, ';') && !Is(coreEnd - 1, ':') &&
        !Is(coreEnd - 1, '>')) {
      break;
    }
    --coreEnd;
  }
  if (core < coreEnd) {
    const size_t begin = chars_[core].begin;
    const size_t end = chars_[coreEnd - 1].begin + chars_[coreEnd - 1].length;
    if (IsAddress(line_.substr(begin, end - begin))) {
      Scan(first, core);
      Emit(core, coreEnd);
      Scan(coreEnd, last);
      return;
    }
  }
  Scan(first, last);
}

void Tokenizer::Scan(size_t first, size_t last) {
  for (size_t i = first; i < last;) {
    const CharClass c = chars_[i].charClass;
    size_t j = i + 1;
    if (IsWord(c)) {
      j = UnitStart(i, WordEnd(i, last));
      if (j < last && KeepsAfter(i, j, last)) ++j;
      if (const size_t pronoun = PronounStart(i, j); pronoun < j) {
        Emit(i, pronoun);
        i = pronoun;
      }
    } else if (const size_t length = Emoticon(i, last); length > 0) {
      j = i + length;
    } else if (c == CharClass::kTerminal) {
      // "...", and in the Web Treebank "?!" and "!!!" too; Brown writes "? ?".
      const bool brown = convention_ == Convention::kBrown;
      while (j < last && (chars_[j].charClass == CharClass::kTerminal ||
                          chars_[j].charClass == CharClass::kMark) &&
             (!brown || (Is(i, '.') && Is(j, '.')))) {
        ++j;
      }
    } else if (c == CharClass::kEmoji) {
      while (j < last && chars_[j].charClass == CharClass::kMark) {
        const bool joins = chars_[j].codePoint == kZeroWidthJoiner && j + 1 < last &&
                           chars_[j + 1].charClass == CharClass::kEmoji;
        j += joins ? 2 : 1;
      }
    } else if ((Is(i, '\'') || chars_[i].codePoint == kRightQuote) && j < last &&
               IsWord(chars_[j].charClass)) {
      // "'em", "'n'", "'48"; otherwise an opening quote.
      const size_t end = WordEnd(j, last);
      const std::string_view word = Lower(j, end);
      const bool year = end - j == 2 &&
                        chars_[j].charClass == CharClass::kDigit &&
                        chars_[j + 1].charClass == CharClass::kDigit;
      // Of the English words only Afrikaans's article "'n" is a word elsewhere. Welsh writes
      // a dropped syllable so ("'di" for "wedi", "'na" for "yna"), and opens quotations
      // before capitals.
      const bool welsh = convention_ == Convention::kWelsh &&
                         (WelshClitic(i, last) || chars_[j].charClass == CharClass::kLower);
      const bool kept = Neutral() ? word == "n" || welsh : Holds(kApostropheWords, word);
      if (kept || year) {
        j = end;
        if (word == "n" && j < last && (Is(j, '\'') || chars_[j].codePoint == kRightQuote)) ++j;
      } else if (i == first) {
        singleQuoteOpen_ = true;
      }
    } else if (convention_ == Convention::kBrown && Is(i, '$') && j < last &&
               chars_[j].charClass == CharClass::kDigit) {
      j = WordEnd(j, last);
    } else if (c != CharClass::kIdeograph && c != CharClass::kOpen && c != CharClass::kClose &&
               !Is(i, '"')) {
      // A run of one mark: "--", "***", "``", "''"; Brown writes "; ;".
      const bool runs = convention_ != Convention::kBrown || c == CharClass::kDash ||
                        c == CharClass::kQuote || Is(i, '*') || Is(i, '=') || Is(i, '_');
      while (runs && j < last && chars_[j].codePoint == chars_[i].codePoint) ++j;
    }
    if ((Is(i, '\'') || chars_[i].codePoint == kRightQuote) && j == i + 1 && i > first) {
      singleQuoteOpen_ = false;
    }
    while (j < last && chars_[j].charClass == CharClass::kMark) ++j;
    Emit(i, j);
    i = j;
  }
}

// Where the unit of the UD word [first, end) begins when it is a number and a unit ("5pm",
// "7:30PM"), or `end`.
size_t Tokenizer::UnitStart(size_t first, size_t end) const {
  if (convention_ != Convention::kUd || chars_[first].charClass != CharClass::kDigit) return end;
  size_t unit = first;
  while (unit < end && (chars_[unit].charClass == CharClass::kDigit || Is(unit, '.') ||
                        Is(unit, ',') || Is(unit, ':'))) {
    ++unit;
  }
  for (size_t k = unit; k < end; ++k) {
    if (!IsLetter(chars_[k].charClass)) return end;
  }
  return unit < end && Holds(kUdUnits, Lower(unit, end)) ? unit : end;
}

// Whether the word [wordBegin, at) takes the mark at `at` that follows it: the "." of an
// abbreviation, the apostrophe of "parents'" (and in Brown of "goin'") where it closes no
// quotation, and in Brown the "%" of "10%".
bool Tokenizer::KeepsAfter(size_t wordBegin, size_t at, size_t last) const {
  const bool brown = convention_ == Convention::kBrown;
  if (Is(at, '.')) return Abbreviation(wordBegin, at);
  if (Is(at, '%')) return brown && chars_[at - 1].charClass == CharClass::kDigit;
  if (Neutral() && (Is(at, '-') || chars_[at].codePoint == 0x2010)) return at + 1 == last;
  if (!Is(at, '\'') && chars_[at].codePoint != kRightQuote) return false;
  if (Neutral()) return Elides(wordBegin, at) && at + 1 < last && IsWord(chars_[at + 1].charClass);
  if ((at + 1 < last && IsWord(chars_[at + 1].charClass)) || singleQuoteOpen_) return false;
  const std::string_view word = Lower(wordBegin, at);
  return EndsWithLower(word, "s") ||
         (brown && (EndsWithLower(word, "in") || word == "o" || word == "th"));
}

// The end of the word that starts at `first`: its characters, and those of the marks
// between them that join words ("3.5", "1,000", "don't", "AT&T").
size_t Tokenizer::WordEnd(size_t first, size_t last) const {
  size_t j = first + 1;
  while (j < last) {
    if (IsWord(chars_[j].charClass) || (Neutral() && IsArmenianStress(chars_[j].codePoint))) {
      ++j;
    } else if (j + 1 < last && IsWord(chars_[j + 1].charClass) && Connects(first, j, last)) {
      j += 2;
    } else {
      break;
    }
  }
  return j;
}

bool Tokenizer::Connects(size_t wordBegin, size_t at, size_t last) const {
  const CharClass before = chars_[at - 1].charClass;
  const CharClass after = chars_[at + 1].charClass;
  const bool digits = before == CharClass::kDigit && after == CharClass::kDigit;
  const bool brown = convention_ == Convention::kBrown;
  switch (chars_[at].codePoint) {
    case '.':
    case '_':
    case '@':
      return true;
    case ',':
    case ':':
      return digits;
    case '\'':
    case kRightQuote:
      // Elsewhere than in English a number takes a suffix so too: Turkish "6'dan".
      if (Neutral()) {
        return (IsLetter(before) || before == CharClass::kDigit) && IsLetter(after) &&
               !Elides(wordBegin, at) && !WelshClitic(at, last);
      }
      return IsLetter(before) && IsLetter(after);
    case '&':
      return IsLetter(before) && IsLetter(after);
    case '/':
      // "9/11"; "l/c" and, in Brown, "and/or".
      return brown || digits ||
             (at - wordBegin == 1 && (at + 2 >= last || !IsWord(chars_[at + 2].charClass)));
    case '-':
    case 0x2010:  // hyphen
      if (Neutral()) {
        // Armenian's treebank cuts the hyphen from an Armenian word ("Pegasus" "-" "ը").
        return !IsArmenianLetter(chars_[at - 1].codePoint) &&
               !IsArmenianLetter(chars_[at + 1].codePoint);
      }
      return brown || digits || Holds(kUdHyphenPrefixes, Lower(wordBegin, at));
    default:
      return false;
  }
}

// Where the French pronoun that ends the word [first, end) begins, at its hyphen, or `end`.
size_t Tokenizer::PronounStart(size_t first, size_t end) const {
  if (convention_ != Convention::kFrench) return end;
  for (size_t k = end - std::min(end - first, kLongestPronoun + 1); k + 1 < end; ++k) {
    if (k > first && Is(k, '-') && Holds(kFrenchPronouns, Lower(k + 1, end))) return k;
  }
  return end;
}

// Whether the French word [wordBegin, at) elides before the apostrophe at `at`.
bool Tokenizer::Elides(size_t wordBegin, size_t at) const {
  return convention_ == Convention::kFrench && Holds(kFrenchElisions, Lower(wordBegin, at));
}

// Whether the apostrophe at `at` starts a Welsh clitic: one of kWelshClitics, then the word's
// end.
bool Tokenizer::WelshClitic(size_t at, size_t last) const {
  if (convention_ != Convention::kWelsh) return false;
  size_t end = at + 1;
  while (end < last && end - at <= 2 && IsLetter(chars_[end].charClass)) ++end;
  return (end == last || !IsWord(chars_[end].charClass)) &&
         Holds(kWelshClitics, Lower(at + 1, end));
}

// Whether the word [first, end) keeps the "." after it.
bool Tokenizer::Abbreviation(size_t first, size_t end) const {
  // Elsewhere a lower-case or caseless letter before a "." is mostly a word ending a sentence
  // (Armenian "է.", Portuguese "e."); a capital is an initial.
  if (end - first == 1) {
    return Neutral() ? chars_[first].charClass == CharClass::kUpper
                     : IsLetter(chars_[first].charClass);
  }
  // "U.S", "e.g", "p.m", "Ph.D": short letter groups between dots.
  bool inner = false;
  size_t group = 0;
  for (size_t k = first; k < end; ++k) {
    if (Is(k, '.')) {
      inner = true;
      group = 0;
    } else if (!IsLetter(chars_[k].charClass) || ++group > 3) {
      inner = false;
      break;
    }
  }
  if (inner) return true;
  const std::string_view word = Lower(first, end);
  switch (convention_) {
    case Convention::kUd:
      return Holds(kUdAbbreviations, word);
    case Convention::kBrown:
      return Holds(kBrownAbbreviations, word);
    case Convention::kNeutral:
    case Convention::kFrench:
    case Convention::kWelsh:
      break;
  }
  // English's lists would keep the "." of words ending sentences elsewhere ("no", "min").
  return false;
}

// The length in characters of the emoticon at `first`, or 0.
size_t Tokenizer::Emoticon(size_t first, size_t last) const {
  size_t best = 0;
  for (std::string_view emoticon : kEmoticons) {
    if (emoticon.size() > last - first || emoticon.size() <= best) continue;
    bool match = true;
    for (size_t k = 0; k < emoticon.size() && match; ++k) {
      match = Is(first + k, emoticon[k]);
    }
    const size_t end = first + emoticon.size();
    if (match && (end == last || !IsWord(chars_[end].charClass))) best = emoticon.size();
  }
  return best;
}

void Tokenizer::Emit(size_t first, size_t end) {
  if (first >= end) return;
  const Char& lastChar = chars_[end - 1];
  const bool space = end == chars_.size() || chars_[end].charClass == CharClass::kSpace;
  tokens_.push_back({chars_[first].begin, lastChar.begin + lastChar.length, space, 0, 0});
}

void Tokenizer::SplitWords(Token& token) {
  const std::string_view text = line_.substr(token.begin, token.end - token.begin);
  size_t cut = 0;  // the length of the first word, or 0 for a token of one word
  const auto apostropheAt = [&](size_t suffix) {
    const size_t at = text.size() - suffix;
    return text[at] == '\'' || text.substr(at, kApostrophe.size()) == kApostrophe;
  };
  // The suffixes after the apostrophe, each a clitic: "n't", "'s", "'re" ...
  for (std::string_view tail : {"t"sv, "s"sv, "m"sv, "d"sv, "re"sv, "ve"sv, "ll"sv}) {
    if (!EndsWithLower(text, tail)) continue;
    for (const size_t quote : {size_t{1}, kApostrophe.size()}) {
      const size_t suffix = tail.size() + quote;
      if (text.size() <= suffix || !apostropheAt(suffix)) continue;
      if (tail == "t") {
        // "n't": the "n" goes with it ("do" + "n't", "ca" + "n't").
        if (text.size() > suffix + 1 && LowerAscii(text[text.size() - suffix - 1]) == 'n') {
          cut = text.size() - suffix - 1;
        }
      } else {
        cut = text.size() - suffix;
      }
    }
    if (cut > 0) break;
  }
  if (cut == 0 && text.size() > 2) {
    // "parents'": the plural's possessive.
    for (const size_t quote : {size_t{1}, kApostrophe.size()}) {
      if (text.size() > quote + 1 && apostropheAt(quote) &&
          LowerAscii(text[text.size() - quote - 1]) == 's') {
        cut = text.size() - quote;
      }
    }
  }
  if (cut == 0 && text.size() <= 8) {
    char lower[8];
    for (size_t k = 0; k < text.size(); ++k) lower[k] = LowerAscii(text[k]);
    const std::string_view key(lower, text.size());
    for (const Joined& joined : kUdJoined) {
      if (joined.token == key) cut = joined.first;
    }
  }
  if (cut == 0) {
    words_.push_back({token.begin, token.end});
  } else {
    words_.push_back({token.begin, token.begin + cut});
    words_.push_back({token.begin + cut, token.end});
  }
}

// A sentence ends after a token of terminal marks (". ! ? … 。" and the like) and the closing
// brackets and quotes that follow it, before a token that can start one: not a lower-case
// word, nor a comma or other mark within a sentence.
void Tokenizer::SplitSentences() {
  const size_t n = tokens_.size();
  size_t start = 0;
  for (size_t k = 0; k + 1 < n; ++k) {
    if (!EndsSentence(k)) continue;
    size_t next = k + 1;
    while (next < n) {
      const unsigned char lead = static_cast<unsigned char>(line_[tokens_[next].begin]);
      const bool attached = tokens_[next].begin == tokens_[next - 1].end;
      const std::string_view text =
          line_.substr(tokens_[next].begin, tokens_[next].end - tokens_[next].begin);
      const CharClass c = lead < 0x80 ? ClassOf(lead) : CharClass::kOther;
      const bool closes = text == ")" || text == "]" || text == "}" || text == "''" ||
                          text == "\xE2\x80\x9D" || text == "\xE2\x80\x99" ||
                          (attached && (c == CharClass::kQuote));
      if (!closes) break;
      ++next;
    }
    if (next < n && StartsSentence(next, next > k + 1)) {
      sentences_.push_back({start, next - start});
      start = next;
    }
    k = next - 1;
  }
  if (start < n) sentences_.push_back({start, n - start});
}

bool Tokenizer::EndsSentence(size_t token) const {
  const Token& t = tokens_[token];
  // Armenian is mostly typed with ":" for its full stop "։", after the word it ends.
  if (Neutral() && token > 0 && line_.substr(t.begin, t.end - t.begin) == ":") {
    size_t last = tokens_[token - 1].end - 1;
    while (last > tokens_[token - 1].begin && (line_[last] & 0xC0) == 0x80) --last;
    size_t length = 0;
    if (IsArmenianLetter(CodePointAt(line_, last, length))) return true;
  }
  // Every character a terminal mark: "." "?!" "..." "。".
  for (size_t at = t.begin; at < t.end;) {
    size_t length = 0;
    const CharClass c = ClassOf(CodePointAt(line_, at, length));
    if (c != CharClass::kTerminal && c != CharClass::kMark) return false;
    at += length;
  }
  return true;
}

bool Tokenizer::StartsSentence(size_t token, bool closed) const {
  size_t length = 0;
  const CharClass first = ClassOf(CodePointAt(line_, tokens_[token].begin, length));
  if (first == CharClass::kLower) {
    // Web text starts sentences in lower case too, but not after "...", which mostly trails,
    // nor after a closing quote ("Why?" he asked).
    const Token& before = tokens_[token - 1];
    return convention_ != Convention::kBrown && !closed && before.end - before.begin == 1;
  }
  switch (first) {
    case CharClass::kPunct:
    case CharClass::kClose:
    case CharClass::kTerminal:
    case CharClass::kDash:
    case CharClass::kMark:
      return false;
    default:
      return true;
  }
}

}  // namespace tarsel
