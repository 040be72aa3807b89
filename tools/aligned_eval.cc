#include "aligned_eval.h"

#include <algorithm>
#include <cstdint>

#include "common/utf8.h"
#include "tagging/conllu.h"

namespace tarsel::tools {

namespace {

// The longest-common-subsequence table of one stretch of overlapping tokens, in cells: far
// beyond any real one (a few words each side), it keeps a file of one huge multiword token
// from taking the memory.
constexpr size_t kMaxAlignCells = size_t{1} << 24;

// The code point of the well-formed sequence of `length` bytes at the start of `text`.
char32_t DecodeUtf8(std::string_view text, size_t length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (length == 1) return byte(0);
  char32_t code = byte(0) & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) code = (code << 6) | (byte(k) & 0x3F);
  return code;
}

void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Unicode's space separators (category Zs), which the task leaves out of the text.
bool IsSpaceSeparator(char32_t code) {
  return code == 0x20 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
         code == 0x202F || code == 0x205F || code == 0x3000;
}

// The lower case of the capitals of ASCII, Latin-1, Greek and Cyrillic; others as they are.
char32_t Lowercase(char32_t code) {
  if (code >= 'A' && code <= 'Z') return code + 0x20;
  if (code >= 0xC0 && code <= 0xDE && code != 0xD7) return code + 0x20;
  if (code >= 0x391 && code <= 0x3A9 && code != 0x3A2) return code + 0x20;
  if (code >= 0x410 && code <= 0x42F) return code + 0x20;
  if (code >= 0x400 && code <= 0x40F) return code + 0x50;
  return code;
}

// Calls `each(bytes, code)` for each character of `text`; a byte that starts no well-formed
// sequence is a character of its own, with code 0xFFFD.
template <class Each>
void ForEachCharacter(std::string_view text, Each each) {
  size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    const size_t length = Utf8Length(rest);
    const size_t taken = length == 0 ? 1 : length;
    each(rest.substr(0, taken), length == 0 ? char32_t{0xFFFD} : DecodeUtf8(rest, length));
    at += taken;
  }
}

std::string Lowercased(std::string_view form) {
  std::string out;
  ForEachCharacter(form, [&](std::string_view bytes, char32_t code) {
    const char32_t lower = Lowercase(code);
    if (lower == code) {
      out += bytes;
    } else {
      AppendUtf8(lower, out);
    }
  });
  return out;
}

// Reads the lines of one file, building its AlignedText.
class ConlluText {
 public:
  ConlluText(std::string name, corpus::TagColumn column, AlignedText& out, std::string& error)
      : column_(column), out_(out), error_(error) {
    out_ = AlignedText{};
    out_.name = std::move(name);
  }

  bool Line(std::string_view line, size_t number);
  // After the last line, `number` the last line's.
  bool Finish(size_t number) { return EndSentence(number); }

 private:
  bool Fail(size_t number, const std::string& what) {
    error_ = "malformed line " + std::to_string(number) + " in \"" + out_.name + "\": " + what;
    return false;
  }
  bool EndSentence(size_t number);
  void AddToken(std::string_view form, bool multiword, size_t number);

  corpus::TagColumn column_;
  AlignedText& out_;
  std::string& error_;
  // The rules the tagger's CoNLL-U reader keeps too, so that what one takes the other does.
  ConlluCheck check_;
  size_t sentenceFirstToken_ = 0;
};

bool ConlluText::EndSentence(size_t number) {
  std::string what;
  if (!check_.End(what)) return Fail(number, what);
  if (out_.tokens.size() > sentenceFirstToken_) {
    out_.sentences.push_back(
        {out_.tokens[sentenceFirstToken_].begin, out_.tokens.back().end});
  }
  sentenceFirstToken_ = out_.tokens.size();
  return true;
}

void ConlluText::AddToken(std::string_view form, bool multiword, size_t number) {
  AlignedText::Token token;
  token.begin = out_.chars.size();
  ForEachCharacter(form, [&](std::string_view bytes, char32_t code) {
    if (!IsSpaceSeparator(code)) out_.chars += bytes;
  });
  token.end = out_.chars.size();
  token.firstWord = out_.words.size();
  token.multiword = multiword;
  token.form = form;
  token.line = number;
  out_.tokens.push_back(token);
}

bool ConlluText::Line(std::string_view line, size_t number) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return EndSentence(number);
  if (line[0] == '#') return true;
  ConlluCheck::Line checked;
  std::string what;
  if (!check_.Word(line, checked, what)) return Fail(number, what);
  const std::string_view form = checked.fields[1];
  switch (checked.kind) {
    case ConlluCheck::Kind::kEmptyNode:
      return true;
    case ConlluCheck::Kind::kRange:
      AddToken(form, true, number);
      return true;
    case ConlluCheck::Kind::kWord:
      break;
  }
  if (!checked.inRange) AddToken(form, false, number);
  out_.words.push_back({form, checked.fields[column_ == corpus::TagColumn::kXpos ? 4 : 3]});
  ++out_.tokens.back().words;
  return true;
}

// Where character `at` of a text is, for the message on texts that differ.
std::string Where(const AlignedText& text, size_t at) {
  if (at >= text.chars.size()) return "the end of \"" + text.name + "\"";
  // The token that holds byte `at`: the last one that begins at or before it, past empty ones.
  auto token = std::upper_bound(text.tokens.begin(), text.tokens.end(), at,
                                [](size_t byte, const AlignedText::Token& t) {
                                  return byte < t.begin;
                                }) - 1;
  while (token->begin == token->end) --token;
  const std::string_view rest = std::string_view(text.chars).substr(at);
  const size_t length = std::max<size_t>(Utf8Length(rest), 1);
  std::string where = "\"";
  where += rest.substr(0, length);
  where += "\" in the token \"";
  where += token->form;
  where += "\" at line " + std::to_string(token->line) + " of \"" + text.name + "\"";
  return where;
}

bool SameText(const AlignedText& gold, const AlignedText& system, std::string& error) {
  if (gold.chars == system.chars) return true;
  const std::string_view a = gold.chars;
  const std::string_view b = system.chars;
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // Back to the start of the character that holds the first byte that differs.
  const auto continues = [](std::string_view t, size_t k) {
    return k < t.size() && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80;
  };
  while (at > 0 && (continues(a, at) || continues(b, at))) --at;
  size_t character = 1;
  ForEachCharacter(a.substr(0, at), [&](std::string_view, char32_t) { ++character; });
  error = "the texts of \"" + gold.name + "\" and \"" + system.name + "\" differ at character " +
          std::to_string(character) + " (whitespace left out): " + Where(gold, at) + ", " +
          Where(system, at);
  return false;
}

// Of two units that differ, the one that ends first can match nothing further on in the other
// list: passes it, or both when they end together.
template <class Unit>
void PassFirstToEnd(const Unit& gold, const Unit& system, size_t& g, size_t& s) {
  const size_t end = std::min(gold.end, system.end);
  const bool goldEnds = gold.end == end;
  const bool systemEnds = system.end == end;
  if (goldEnds) ++g;
  if (systemEnds) ++s;
}

// Counts the units of two ordered lists of spans whose spans are equal.
template <class Unit>
AlignedCounts MatchSpans(const std::vector<Unit>& gold, const std::vector<Unit>& system) {
  AlignedCounts counts{gold.size(), system.size(), 0};
  size_t g = 0, s = 0;
  while (g < gold.size() && s < system.size()) {
    if (gold[g].begin == system[s].begin && gold[g].end == system[s].end) {
      ++counts.correct;
      ++g;
      ++s;
      continue;
    }
    PassFirstToEnd(gold[g], system[s], g, s);
  }
  return counts;
}

class WordAligner {
 public:
  WordAligner(const AlignedText& gold, const AlignedText& system, AlignedScores& scores,
              std::string& error)
      : gold_(gold), system_(system), scores_(scores), error_(error) {}

  bool Run();

 private:
  void Pair(size_t goldWord, size_t systemWord) {
    ++scores_.words.correct;
    if (gold_.words[goldWord].tag == system_.words[systemWord].tag) ++scores_.tags.correct;
  }
  bool AlignStretch(size_t g0, size_t g1, size_t s0, size_t s1);

  const AlignedText& gold_;
  const AlignedText& system_;
  AlignedScores& scores_;
  std::string& error_;
  std::vector<uint32_t> table_;
  std::vector<std::string> goldForms_, systemForms_;
};

// Walks both token lists in order of their characters:
//   equal spans, neither multiword: their words align;
//   overlapping spans, one multiword: the stretch of tokens that overlap from there on, on
//     both sides, is aligned word by word by AlignStretch;
//   otherwise the token that ends first is passed.
bool WordAligner::Run() {
  const auto& gt = gold_.tokens;
  const auto& st = system_.tokens;
  size_t g = 0, s = 0;
  while (g < gt.size() && s < st.size()) {
    const bool multiword = gt[g].multiword || st[s].multiword;
    if (!multiword && gt[g].begin == st[s].begin && gt[g].end == st[s].end) {
      Pair(gt[g].firstWord, st[s].firstWord);
      ++g;
      ++s;
      continue;
    }
    const bool overlap = gt[g].begin < st[s].end && st[s].begin < gt[g].end;
    if (multiword && overlap) {
      size_t g1 = g + 1, s1 = s + 1;
      size_t end = std::max(gt[g].end, st[s].end);
      for (bool grew = true; grew;) {
        grew = false;
        for (; g1 < gt.size() && gt[g1].begin < end; ++g1, grew = true) {
          end = std::max(end, gt[g1].end);
        }
        for (; s1 < st.size() && st[s1].begin < end; ++s1, grew = true) {
          end = std::max(end, st[s1].end);
        }
      }
      if (!AlignStretch(g, g1, s, s1)) return false;
      g = g1;
      s = s1;
      continue;
    }
    PassFirstToEnd(gt[g], st[s], g, s);
  }
  return true;
}

// The words of gold tokens [g0, g1) and system tokens [s0, s1), aligned by the longest common
// subsequence of their lower-case forms:
//   L[i][j] = a[i] == b[j] ? L[i+1][j+1] + 1 : max(L[i+1][j], L[i][j+1])
bool WordAligner::AlignStretch(size_t g0, size_t g1, size_t s0, size_t s1) {
  const size_t gw = gold_.tokens[g0].firstWord;
  const size_t sw = system_.tokens[s0].firstWord;
  const size_t n = gold_.tokens[g1 - 1].firstWord + gold_.tokens[g1 - 1].words - gw;
  const size_t m = system_.tokens[s1 - 1].firstWord + system_.tokens[s1 - 1].words - sw;
  if (n > 0 && m > 0 && (n + 1) > kMaxAlignCells / (m + 1)) {
    error_ = "the tokens from line " + std::to_string(gold_.tokens[g0].line) + " of \"" +
             gold_.name + "\" and from line " + std::to_string(system_.tokens[s0].line) +
             " of \"" + system_.name + "\" overlap over " + std::to_string(n) + " and " +
             std::to_string(m) + " words, too many to align";
    return false;
  }
  goldForms_.clear();
  systemForms_.clear();
  for (size_t i = 0; i < n; ++i) goldForms_.push_back(Lowercased(gold_.words[gw + i].form));
  for (size_t j = 0; j < m; ++j) systemForms_.push_back(Lowercased(system_.words[sw + j].form));
  const size_t width = m + 1;
  table_.assign((n + 1) * width, 0);
  const auto at = [&](size_t i, size_t j) -> uint32_t& { return table_[i * width + j]; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) = goldForms_[i] == systemForms_[j] ? at(i + 1, j + 1) + 1
                                                  : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (goldForms_[i] == systemForms_[j]) {
      Pair(gw + i++, sw + j++);
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  return true;
}

}  // namespace

bool ReadAlignedText(std::string_view text, std::string name, corpus::TagColumn column,
                     AlignedText& out, std::string& error) {
  ConlluText reader(std::move(name), column, out, error);
  size_t number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!reader.Line(text.substr(start, end - start), ++number)) return false;
    start = end + 1;
  }
  return reader.Finish(number);
}

bool ScoreAligned(const AlignedText& gold, const AlignedText& system, AlignedScores& scores,
                  std::string& error) {
  scores = AlignedScores{};
  if (!SameText(gold, system, error)) return false;
  scores.tokens = MatchSpans(gold.tokens, system.tokens);
  scores.sentences = MatchSpans(gold.sentences, system.sentences);
  scores.words = {gold.words.size(), system.words.size(), 0};
  scores.tags = scores.words;
  return WordAligner(gold, system, scores, error).Run();
}

}  // namespace tarsel::tools
