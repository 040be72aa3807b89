#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tokenizer/char_class.h"

namespace tarsel {

// Cuts raw text into sentences of tokens, as the treebanks of a language tokenize it:
//   kUd       the UD English Web Treebank: punctuation split, hyphens split but after a few
//             prefixes ("e-mail", "non-") and between digits, and clitics as the words of one
//             token ("don't" = "do" + "n't", "John's" = "John" + "'s", "gonna" = "gon" + "na");
//   kBrown    the Brown corpus: punctuation split, hyphenated words, contractions and
//             possessives whole, "$5" and "10%" whole;
//   kNeutral  the UD treebanks of other languages: punctuation of every script split, words
//             with an inner hyphen or apostrophe whole ("Suid-Afrika", "Ankara'ya", "6'dan"),
//             a hyphen that ends a word before white space kept ("s- " of speech, "bestuurs-
//             en"), Armenian's stress and question marks inside their word ("Ի՞նչ"), no
//             clitic, prefix, unit or abbreviation list of English's;
//   kFrench   kNeutral with French elision: "l'homme" = "l'" + "homme", "qu'il" = "qu'" +
//             "il" (two tokens, as the French treebanks have them);
//   kWelsh    kNeutral with Welsh's clitics cut at their apostrophe: "i'r" = "i" + "'r",
//             "sy'n" = "sy" + "'n" (two tokens, as UD Welsh-CCG has them), and an apostrophe
//             before a lower-case word kept as the syllable it stands for ("'di", "'na").
// All keep URLs, e-mail addresses, numbers ("3.5", "1,000"), emoticons and abbreviations
// ("U.S.", "e.g.", and in English "Mr.") whole. Any bytes are taken: a byte that is not UTF-8
// is a character of its own, kept inside its token. Time is linear in the line; the buffers
// are kept from line to line, so that tokenizing allocates only for a longer line than before.
class Tokenizer {
 public:
  enum class Convention { kUd, kBrown, kNeutral, kFrench, kWelsh };

  // Byte offsets into the line: [begin, end).
  struct Word {
    size_t begin, end;
  };
  struct Token {
    size_t begin, end;
    bool spaceAfter;   // white space or the line's end follows it
    size_t firstWord;  // its words in words(): one, or more for a token that joins words
    size_t wordCount;
  };
  struct Sentence {
    size_t firstToken, tokenCount;
  };

  explicit Tokenizer(Convention convention) : convention_(convention) {}

  // Tokenizes `line` (one or more paragraphs, no newline): sentences(), tokens() and words()
  // then describe it until the next call. A line of white space alone has no sentence.
  void Tokenize(std::string_view line);

  const std::vector<Sentence>& Sentences() const { return sentences_; }
  const std::vector<Token>& Tokens() const { return tokens_; }
  const std::vector<Word>& Words() const { return words_; }
  Convention TokenConvention() const { return convention_; }

  // "ud", "brown", "neutral", "french" or "welsh".
  static std::optional<Convention> Parse(std::string_view name);
  // The convention a model was trained for, by its labels: Brown's universal tags, the only
  // ones with "PRT" or "CONJ", get kBrown; the Web Treebank's ("PROPN", or the Penn tags
  // with their "." too) and any other kUd.
  static Convention ForLabels(const std::vector<std::string>& labels);
  // The convention for a model of `language` (its catalogue's name for it, "" for a model in
  // no catalogue): kFrench for French, kWelsh for Welsh, kNeutral for any other but English;
  // ForLabels for English and "".
  static Convention ForLanguage(std::string_view language,
                                const std::vector<std::string>& labels);

 private:
  struct Char {
    size_t begin;  // its first byte in the line
    uint32_t codePoint;  // the byte itself for a byte that is not UTF-8
    uint8_t length;
    CharClass charClass;
  };

  void Decode(std::string_view line);
  void Chunk(size_t first, size_t last);
  void Scan(size_t first, size_t last);
  size_t WordEnd(size_t first, size_t last) const;
  bool Connects(size_t wordBegin, size_t at, size_t last) const;
  size_t UnitStart(size_t first, size_t end) const;
  bool KeepsAfter(size_t wordBegin, size_t at, size_t last) const;
  bool Abbreviation(size_t first, size_t end) const;
  size_t Emoticon(size_t first, size_t last) const;
  void Emit(size_t first, size_t end);
  void SplitWords(Token& token);
  void SplitSentences();
  bool EndsSentence(size_t token) const;
  // `closed`: closing quotes or brackets came after the mark that ended the sentence.
  bool StartsSentence(size_t token, bool closed) const;
  // The lower-case ASCII form of chars [first, end), in `lower_` (empty past 32 bytes).
  std::string_view Lower(size_t first, size_t end) const;
  bool Neutral() const {
    return convention_ == Convention::kNeutral || convention_ == Convention::kFrench ||
           convention_ == Convention::kWelsh;
  }
  bool WelshClitic(size_t at, size_t last) const;
  bool Elides(size_t wordBegin, size_t at) const;
  size_t PronounStart(size_t first, size_t end) const;
  bool Is(size_t at, char c) const { return chars_[at].codePoint == static_cast<uint32_t>(c); }

  Convention convention_;
  std::string_view line_;
  std::vector<Char> chars_;
  std::vector<Token> tokens_;
  std::vector<Word> words_;
  std::vector<Sentence> sentences_;
  mutable char lower_[32] = {};
  bool singleQuoteOpen_ = false;  // a lone ' opened a quotation on this line
};

}  // namespace tarsel
