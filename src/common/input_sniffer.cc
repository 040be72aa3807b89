#include "common/input_sniffer.h"

#include <cctype>
#include <string>
#include <vector>

#include "common/tokenize.h"

namespace tarsel {

namespace {

// "# sent_id" or "# text" comments, or a word line: ten tab-separated fields, the first
// an index ("1", "1-2", "1.1").
bool LooksLikeCoNLLU(std::string_view line) {
  for (std::string_view comment : {"# sent_id", "# text"}) {
    if (!line.starts_with(comment)) continue;
    const char next = line.size() > comment.size() ? line[comment.size()] : ' ';
    if (next == ' ' || next == '=') return true;
  }
  size_t fields = 1;
  for (char c : line) fields += c == '\t';
  if (fields != 10) return false;
  const std::string_view first = line.substr(0, line.find('\t'));
  return !first.empty() && first[0] >= '0' && first[0] <= '9' &&
         first.find_first_not_of("0123456789-.") == std::string_view::npos;
}

// Every token ends in "/" and a tag: no lower-case letter, and either beginning with an
// upper-case letter or made of punctuation alone ("./.", ",/,"); one tag at least has a letter.
bool LooksTagged(std::string_view line) {
  bool letter = false;
  std::vector<std::string_view> tokens;
  Tokenize(line, tokens, " ");
  for (std::string_view token : tokens) {
    const size_t slash = token.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == token.size()) return false;
    const std::string_view tag = token.substr(slash + 1);
    const bool upper = tag[0] >= 'A' && tag[0] <= 'Z';
    for (char c : tag) {
      const bool punctuation =
          c > ' ' && c < 0x7f && !std::isalnum(static_cast<unsigned char>(c));
      const bool allowed = upper ? (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                       punctuation
                                 : punctuation;
      if (!allowed) return false;
    }
    letter = letter || upper;
  }
  return letter;
}

bool WordByte(char c) {
  return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c));
}

bool LowerOrWide(char c) { return static_cast<unsigned char>(c) >= 0x80 || (c >= 'a' && c <= 'z'); }

// A token that a tokenizer would have cut: a word with ",;:!?" or a closing quote or bracket
// after it, or an opening one before it ("so," "(see" "it)"), or a lower-case word with its
// full stop ("left."). Abbreviations ("Mr.", "Sept.", "U.S.", "etc."), enumerators ("a)",
// "(2)") and clitics ("'s") are left out: tokenized corpora keep them as tokens.
bool GluedPunctuation(std::string_view token) {
  const size_t n = token.size();
  if (n < 3) return false;
  const char last = token[n - 1];
  const bool wordBefore = WordByte(token[n - 2]) && WordByte(token[n - 3]);
  if (std::string_view(",;:!?\")])").find(last) != std::string_view::npos) return wordBefore;
  if (std::string_view("\"([").find(token[0]) != std::string_view::npos) {
    return WordByte(token[1]) && WordByte(token[2]);
  }
  if (last != '.' || n < 5 || token.substr(0, n - 1).find('.') != std::string_view::npos ||
      (token[0] >= 'A' && token[0] <= 'Z')) {
    return false;
  }
  for (size_t k = n - 5; k < n - 1; ++k) {
    if (!LowerOrWide(token[k])) return false;
  }
  return true;
}

}  // namespace

// Measured on the Web Treebank's and Brown's tokenized sentences and on the tokens of 20
// other treebanks, starting at every sentence: none has three such tokens in a twentieth of
// its first 200 tokens, while their "# text" lines have in nine starts out of ten (all but
// those written without punctuation).
bool InputSniffer::LooksUntokenized(std::string_view line) {
  std::vector<std::string_view> tokens;
  Tokenize(line, tokens, " ");
  for (std::string_view token : tokens) glued_ += GluedPunctuation(token) ? 1 : 0;
  proseTokens_ += tokens.size();
  --proseLinesLeft_;
  if (proseTokens_ >= kProseTokens) proseLinesLeft_ = 0;
  if (glued_ < 3 || glued_ * 20 < proseTokens_) return false;
  proseLinesLeft_ = 0;
  return true;
}

Status InputSniffer::Look(std::string_view line, size_t number) {
  Status said;
  // Text holds no NUL byte: this is a binary file (a model given as input, say). Its bytes
  // would set off the other warnings at random, so this one says it all.
  if (!sawNul_ && line.find('\0') != std::string_view::npos) {
    sawNul_ = true;
    sawCarriageReturn_ = true;
    formatLinesLeft_ = proseLinesLeft_ = 0;
    said.Warn("WARNING: line " + std::to_string(number) +
              " of standard input holds a NUL byte: it is binary data, not sentences of "
              "text (a model or a lexicon goes on the command line)");
    return said;
  }
  if (sawNul_) return said;
  if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
    said.Warn("WARNING: standard input begins with a UTF-8 byte-order mark, which stays in "
              "its first token: remove it with sed '1s/^\\xEF\\xBB\\xBF//'");
  }
  if (!sawCarriageReturn_ && line.ends_with('\r')) {
    sawCarriageReturn_ = true;
    said.Warn("WARNING: line " + std::to_string(number) +
              " of standard input ends in a carriage return, which stays in its last "
              "token: convert the file with dos2unix or tr -d '\\r'");
  }
  // A CRLF file is judged on its lines without the carriage return.
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.find_first_not_of(' ') == std::string_view::npos) return said;
  if (formatLinesLeft_ > 0) {
    if (LooksLikeCoNLLU(line)) {
      said.Warn("WARNING: standard input looks like CoNLL-U: the tagger reads one tokenized "
                "sentence per line (rer_udarod-tool tag --format conllu reads CoNLL-U)");
      formatLinesLeft_ = proseLinesLeft_ = 0;
      return said;
    }
    // A tagged corpus shows itself on its first line; a CoNLL-U file may open with other
    // comments before its first sentence's.
    if (formatLinesLeft_ == kFormatLines && LooksTagged(line)) {
      said.Warn("WARNING: standard input looks tagged already (word/tag): give the words alone");
      formatLinesLeft_ = proseLinesLeft_ = 0;
      return said;
    }
    --formatLinesLeft_;
  }
  if (proseLinesLeft_ > 0 && LooksUntokenized(line)) {
    said.Warn("WARNING: standard input looks like untokenized text (punctuation glued to "
              "its words, as in \"so,\" or \"left.\"): rer_udarod-tool tag --raw "
              "tokenizes it");
    formatLinesLeft_ = 0;
  }
  return said;
}

}  // namespace tarsel
