#include "tagging/conllu.h"

#include <charconv>

namespace tarsel {

namespace {

constexpr size_t kFields = ConlluCheck::kFields;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What is read of a line: a carriage return at its end stays in the output but is no part of
// its last column, and a byte-order mark at the start of the input no part of its first.
std::string_view Content(std::string_view line, bool first) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (first && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  return line;
}

// A number from 0 without a sign or leading zeros.
bool Number(std::string_view digits, size_t& value) {
  if (digits.empty() || (digits[0] == '0' && digits.size() > 1)) return false;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// The line's fields, at most kFields of them; returns how many it has.
size_t Split(std::string_view line, std::string_view (&fields)[kFields]) {
  size_t found = 0;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    const size_t end = tab == std::string_view::npos ? line.size() : tab;
    if (found < kFields) fields[found] = line.substr(start, end - start);
    ++found;
    if (tab == std::string_view::npos) return found;
    start = tab + 1;
  }
}

}  // namespace

bool ConlluCheck::Word(std::string_view content, Line& line, std::string& error) {
  const size_t found = Split(content, line.fields);
  if (found != kFields) {
    error = "10 tab-separated columns expected, found " + std::to_string(found);
    return false;
  }
  const std::string_view id = line.fields[0];
  const size_t dash = id.find('-');
  const size_t dot = id.find('.');
  const std::string next = "word " + std::to_string(nextWord_);
  line.first = line.last = 0;
  line.inRange = false;
  const auto bad = [&] {
    error = "ID \"" + std::string(id) + "\" is not a word number, a range or an empty node";
    return false;
  };
  if (dash != std::string_view::npos) {
    line.kind = Kind::kRange;
    if (!Number(id.substr(0, dash), line.first) || !Number(id.substr(dash + 1), line.last) ||
        line.first == 0 || line.last <= line.first) {
      return bad();
    }
    if (rangeLast_ >= nextWord_) {
      error = "range " + std::string(id) + " inside range " + std::to_string(rangeFirst_) + "-" +
              std::to_string(rangeLast_);
      return false;
    }
    if (line.first != nextWord_) {
      error = "range " + std::string(id) + " where one from " + next + " was expected";
      return false;
    }
    if (line.fields[1].empty()) {
      error = "range " + std::string(id) + " has no FORM";
      return false;
    }
    rangeFirst_ = line.first;
    rangeLast_ = line.last;
    return true;
  }
  if (dot != std::string_view::npos) {
    line.kind = Kind::kEmptyNode;
    if (!Number(id.substr(0, dot), line.first) || !Number(id.substr(dot + 1), line.last) ||
        line.last == 0) {
      return bad();
    }
    if (line.first + 1 != nextWord_) {
      error = "empty node " + std::string(id) + " where one after word " +
              std::to_string(nextWord_ - 1) + " was expected";
      return false;
    }
    return true;
  }
  line.kind = Kind::kWord;
  if (!Number(id, line.first) || line.first == 0) return bad();
  if (line.first != nextWord_) {
    error = "word " + std::string(id) + " where " + next +
            " was expected (is a blank line missing before a new sentence?)";
    return false;
  }
  if (line.fields[1].empty()) {
    error = "word " + std::string(id) + " has no FORM";
    return false;
  }
  line.inRange = rangeLast_ >= nextWord_;
  ++nextWord_;
  return true;
}

bool ConlluCheck::End(std::string& error) {
  const bool open = rangeLast_ >= nextWord_;
  if (open) {
    error = "the sentence ends inside range " + std::to_string(rangeFirst_) + "-" +
            std::to_string(rangeLast_);
  }
  nextWord_ = 1;
  rangeFirst_ = rangeLast_ = 0;
  return !open;
}

ConlluBlocks::Step ConlluBlocks::Fail(size_t number, const std::string& what) {
  error_ = "line " + std::to_string(number) + " of standard input: " + what;
  return Step::kError;
}

void ConlluBlocks::Clear() { text_.clear(); }

ConlluBlocks::Step ConlluBlocks::Add(std::string_view line, bool newline, size_t number) {
  const std::string_view content = Content(line, number == 1);
  std::string what;
  if (content.empty()) {
    if (!check_.End(what)) return Fail(number, what);
  } else if (content[0] != '#') {
    ConlluCheck::Line checked;
    if (!check_.Word(content, checked, what)) return Fail(number, what);
  }
  if (text_.empty()) firstLine_ = number;
  text_.append(line);
  if (newline) text_.push_back('\n');
  return content.empty() ? Step::kSentence : Step::kMore;
}

ConlluBlocks::Step ConlluBlocks::Finish(size_t number) {
  std::string what;
  if (!check_.End(what)) return Fail(number, what);
  return text_.empty() ? Step::kEnd : Step::kSentence;
}

void ConlluWords(std::string_view sentence, ConlluColumn column,
                 std::vector<std::string_view>& forms, std::vector<ConlluWord>& words) {
  forms.clear();
  words.clear();
  const size_t wanted = column == ConlluColumn::kUpos ? 3 : 4;
  size_t begin = 0;
  while (begin < sentence.size()) {
    size_t end = sentence.find('\n', begin);
    if (end == std::string_view::npos) end = sentence.size();
    const std::string_view line = sentence.substr(begin, end - begin);
    const std::string_view content = Content(line, begin == 0);
    const size_t offset = begin + static_cast<size_t>(content.data() - line.data());
    begin = end + 1;
    if (content.empty() || content[0] == '#') continue;
    std::string_view fields[kFields];
    Split(content, fields);
    if (fields[0].find_first_of("-.") != std::string_view::npos) continue;
    const auto at = [&](size_t k) {
      return offset + static_cast<size_t>(fields[k].data() - content.data());
    };
    forms.push_back(fields[1]);
    words.push_back({at(wanted), at(wanted) + fields[wanted].size(), at(9),
                     at(9) + fields[9].size()});
  }
}

}  // namespace tarsel
