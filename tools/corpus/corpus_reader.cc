#include "corpus/corpus_reader.h"

#include <charconv>

namespace tarsel::corpus {

namespace {

constexpr size_t kConlluFields = 10;

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool ParsePositive(std::string_view digits, unsigned long& value) {
  if (digits.empty() || digits[0] < '1' || digits[0] > '9') return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size();
}

bool ParseNatural(std::string_view digits, unsigned long& value) {
  if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return false;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

ConlluId ClassifyConlluId(std::string_view id, unsigned long& first, unsigned long& last) {
  first = last = 0;
  if (size_t dash = id.find('-'); dash != std::string_view::npos) {
    return ParsePositive(id.substr(0, dash), first) && ParsePositive(id.substr(dash + 1), last) &&
                   first < last
               ? ConlluId::kRange
               : ConlluId::kInvalid;
  }
  if (size_t dot = id.find('.'); dot != std::string_view::npos) {
    return ParseNatural(id.substr(0, dot), first) && ParsePositive(id.substr(dot + 1), last)
               ? ConlluId::kEmptyNode
               : ConlluId::kInvalid;
  }
  return ParsePositive(id, first) ? ConlluId::kWord : ConlluId::kInvalid;
}

CorpusFormat FormatForPath(std::string_view path) {
  return EndsWith(path, ".conllu") ? CorpusFormat::kConllu : CorpusFormat::kWordTag;
}

CorpusReader::CorpusReader(std::istream& in, std::string name, CorpusFormat format,
                           TagColumn column)
    : in_(in), name_(std::move(name)), format_(format), column_(column) {}

bool CorpusReader::ReadLine() {
  if (!std::getline(in_, line_)) return false;
  ++lineNumber_;
  // Files written on Windows read the same.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

CorpusReader::Result CorpusReader::Fail(std::string_view what) {
  error_ = "malformed line " + std::to_string(lineNumber_) + " in \"" + name_ + "\": ";
  error_ += what;
  return Result::kError;
}

CorpusReader::Result CorpusReader::Next(TaggedSentence& sentence) {
  Result result = format_ == CorpusFormat::kConllu ? NextConllu(sentence) : NextWordTag(sentence);
  if (result == Result::kEnd && in_.bad()) {
    error_ = "could not read \"" + name_ + "\" after line " + std::to_string(lineNumber_);
    return Result::kError;
  }
  return result;
}

void CorpusReader::Append(TaggedSentence& sentence, size_t index, std::string_view word,
                          std::string_view tag) {
  if (index < sentence.words.size()) {
    sentence.words[index].assign(word);
    sentence.tags[index].assign(tag);
  } else {
    sentence.words.emplace_back(word);
    sentence.tags.emplace_back(tag);
  }
}

CorpusReader::Result CorpusReader::Finish(TaggedSentence& sentence, size_t count) {
  sentence.words.resize(count);
  sentence.tags.resize(count);
  return Result::kSentence;
}

CorpusReader::Result CorpusReader::NextWordTag(TaggedSentence& sentence) {
  size_t count = 0;
  while (ReadLine()) {
    std::string_view line = line_;
    size_t start = 0;
    while (start < line.size()) {
      if (line[start] == ' ') {
        ++start;
        continue;
      }
      size_t end = line.find(' ', start);
      if (end == std::string_view::npos) end = line.size();
      std::string_view token = line.substr(start, end - start);
      start = end;
      const size_t slash = token.rfind('/');
      if (slash == std::string_view::npos || slash == 0 || slash + 1 == token.size()) {
        const std::string quoted = "token \"" + std::string(token) + "\"";
        if (slash == std::string_view::npos) return Fail(quoted + " has no \"/\" before its tag");
        return Fail(quoted + (slash == 0 ? " has an empty word" : " has an empty tag"));
      }
      Append(sentence, count++, token.substr(0, slash), token.substr(slash + 1));
    }
    if (count > 0) return Finish(sentence, count);
  }
  return Result::kEnd;
}

CorpusReader::Result CorpusReader::NextConllu(TaggedSentence& sentence) {
  unsigned long expected = 1;
  size_t count = 0;
  std::string_view fields[kConlluFields];
  while (ReadLine()) {
    std::string_view line = line_;
    if (line.empty()) {
      if (count > 0) return Finish(sentence, count);
      continue;
    }
    if (line[0] == '#') continue;
    size_t found = 0;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      std::string_view field = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
      if (found < kConlluFields) fields[found] = field;
      ++found;
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (found != kConlluFields) {
      return Fail(std::to_string(kConlluFields) + " tab-separated fields expected, found " +
                  std::to_string(found));
    }
    unsigned long id = 0, last = 0;
    switch (ClassifyConlluId(fields[0], id, last)) {
      case ConlluId::kRange:
      case ConlluId::kEmptyNode:
        continue;
      case ConlluId::kInvalid:
        return Fail("ID \"" + std::string(fields[0]) +
                    "\" is neither a word number, a range nor an empty node");
      case ConlluId::kWord:
        break;
    }
    if (id != expected) {
      return Fail("word " + std::to_string(id) + " where word " + std::to_string(expected) +
                  " was expected (is a blank line missing before a new sentence?)");
    }
    ++expected;
    const std::string_view form = fields[1];
    const bool xpos = column_ == TagColumn::kXpos;
    const std::string_view tag = fields[xpos ? 4 : 3];
    if (form.empty()) return Fail("empty FORM");
    if (tag.empty() || tag == "_") return Fail(xpos ? "no XPOS tag" : "no UPOS tag");
    Append(sentence, count++, form, tag);
  }
  return count == 0 ? Result::kEnd : Finish(sentence, count);
}

}  // namespace tarsel::corpus
