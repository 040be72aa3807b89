#include "model/crf_model.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/messages.h"

namespace tarsel {

namespace {

std::string_view SkipSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\v' ||
                          s[i] == '\f' || s[i] == '\r')) {
    ++i;
  }
  return s.substr(i);
}

// Leading decimal integer, as atoi reads it (space, sign, digits, no digit gives 0), but
// saturated instead of overflowing; `overflow` tells the caller when it happened.
long long ParseInteger(std::string_view s, bool* overflow = nullptr) {
  s = SkipSpace(s);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  long long value = 0;
  bool over = false;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (value > (LLONG_MAX - 9) / 10) {
      over = true;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (overflow != nullptr) *overflow = over || value > INT_MAX;
  return negative ? -value : value;
}

int ClampToInt(long long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Marks, by its high bit, the first byte of `v` (the first in its low byte) that is not an
// ASCII digit; 0 when all eight are digits. A digit XOR '0' is below 10, and adding 0x76 to
// a byte of 10 or more sets its high bit. Bytes after the first mark may be marked wrongly
// (a byte of 0x8A or more carries into the next), and the callers look no further.
inline uint64_t NonDigitBytes(uint64_t v) {
  const uint64_t x = v ^ 0x3030303030303030u;
  return ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
}

// The number that eight digit values (bytes of 0 to 9, the first in the low byte) spell:
// pairs, then fours, then all eight combined by multiplies.
inline uint64_t ValueOfDigitBytes(uint64_t v) {
  v = v * 10 + (v >> 8);
  v = ((v & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32)) +
       ((v >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32))) >> 32;
  return v;
}

// The common weight, "0.0123456789012345", without from_chars: the bytes of `s` it read, or
// 0 unless `s` starts with digits, maybe a point and more digits, and no exponent, and at
// most 19 digits worth at most 2^53. Such a number is an exact double divided by a power of
// ten that a double holds exactly, and that one division is correctly rounded, so the value
// is from_chars' own.
size_t ParseShortDecimal(std::string_view s, double& value) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static constexpr uint64_t kPowersOfTenInt[] = {1,      10,      100,      1000,
                                                 10000,  100000,  1000000,  10000000};
  uint64_t mantissa = 0;  // wraps past 19 digits, and is then not used
  size_t i = 0;
  // The digits from i on, eight bytes at a time where eight can be read: the run of digits
  // they start with, moved to the top bytes, spells the same number as that run.
  const auto readDigits = [&] {
    if constexpr (std::endian::native == std::endian::little) {
      uint64_t eight;
      while (i + 8 <= s.size()) {
        std::memcpy(&eight, s.data() + i, 8);
        const uint64_t nonDigits = NonDigitBytes(eight);
        const uint64_t values = eight - 0x3030303030303030u;
        if (nonDigits == 0) {
          mantissa = mantissa * 100000000 + ValueOfDigitBytes(values);
          i += 8;
          continue;
        }
        const size_t run = static_cast<size_t>(std::countr_zero(nonDigits)) / 8;
        if (run > 0) {
          mantissa = mantissa * kPowersOfTenInt[run] + ValueOfDigitBytes(values << (64 - 8 * run));
          i += run;
        }
        return;
      }
    }
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(s[i] - '0');
    }
  };
  readDigits();
  const size_t integerDigits = i;
  if (integerDigits == 0) return 0;
  size_t fractionDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    readDigits();
    fractionDigits = i - integerDigits - 1;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) return 0;
  if (integerDigits + fractionDigits > 19 || mantissa > (uint64_t{1} << 53)) return 0;
  value = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
  return i;
}

// Leading real number in decimal notation; no number gives 0.0.
double ParseReal(std::string_view s) {
  s = SkipSpace(s);
  bool negative = false;
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
  } else if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  double value = 0.0;
  if (ParseShortDecimal(s, value) != 0) return negative ? -value : value;
  auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: as strtod, infinity or zero by magnitude.
    size_t e = s.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (result.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

// A text model begins with "version: 100": a control byte other than a tab or a carriage
// return in its first line (CRF++'s binary model begins with a 32-bit version, NUL bytes
// among them) means the file is not text.
bool LooksBinary(std::string_view data) {
  const std::string_view first = data.substr(0, std::min<size_t>(data.find('\n'), 64));
  for (unsigned char c : first) {
    if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) return true;
  }
  return false;
}

// CoNLL-U: comment lines ("# sent_id = 1"), then a token line of ten fields between tabs whose
// first, the token's id, begins with a digit. A text model begins with "version: ".
bool LooksLikeConllu(std::string_view data) {
  while (data.starts_with('#')) {
    const size_t nl = data.find('\n');
    if (nl == std::string_view::npos) return false;
    data.remove_prefix(nl + 1);
  }
  const std::string_view line = data.substr(0, data.find('\n'));
  return !line.empty() && line[0] >= '0' && line[0] <= '9' &&
         std::count(line.begin(), line.end(), '\t') == 9;
}

// A CRF++ feature template: comments, blank lines and lines "U", "B" or "U01:%x[0,0]" alone,
// at least one of those. A text model's lines start with its header ("version: 100").
bool LooksLikeTemplate(std::string_view data) {
  bool any = false;
  while (!data.empty()) {
    const size_t nl = std::min(data.find('\n'), data.size());
    std::string_view line = data.substr(0, nl);
    data.remove_prefix(std::min(nl + 1, data.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with('#')) continue;
    if (line[0] != 'U' && line[0] != 'B') return false;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos && line.size() > 1) return false;  // "Ufoo"
    for (char c : line.substr(1, colon == std::string_view::npos ? 0 : colon - 1)) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
    }
    any = true;
  }
  return any;
}

// The name of a byte that cannot stand in a label, or nullptr.
const char* LabelSeparatorName(char c) {
  switch (c) {
    case ' ': return "a space";
    case '\t': return "a tab";
    case '\n': return "a line feed";
    case '\v': return "a vertical tab";
    case '\f': return "a form feed";
    case '\r': return "a carriage return";
    default: return nullptr;
  }
}

}  // namespace

std::string LabelProblem(std::string_view label, const std::string& where) {
  const std::string named = "the label \"" + Printable(label) + "\" " + where;
  if (label.empty()) return named + " is empty, and the tagger's output would show no tag";
  for (char c : label) {
    if (const char* name = LabelSeparatorName(c)) {
      return named + " holds " + name +
             ", and the tagger writes labels between blanks, tabs and line ends";
    }
  }
  return "";
}

std::string RepeatedLabelsProblem(size_t lines, size_t distinct) {
  return "its " + std::to_string(lines) + " label lines name only " + std::to_string(distinct) +
         " distinct labels";
}

// Files that are plainly something else, named as what they are.
Status CRFModel::LooksLikeTextModel(std::string_view whole) const {
  if (whole.empty()) return Status::Error("ERROR: crf model \"" + fileName_ + "\" is empty");
  if (LooksBinary(whole)) {
    return Status::Error("ERROR: \"" + fileName_ +
                         "\" is CRF++'s binary model; give the text model (crf_learn -t writes "
                         "model.txt)");
  }
  if (LooksLikeConllu(whole)) {
    return Status::Error("ERROR: \"" + fileName_ + "\" is CoNLL-U, not a model");
  }
  // A text model's first line is "version: N"; a text lexicon's, a word and its tags after
  // a tab.
  const std::string_view first = whole.substr(0, whole.find('\n'));
  if (first.find('\t') != std::string_view::npos && !first.starts_with("version:")) {
    return Status::Error("ERROR: \"" + fileName_ + "\" is a text lexicon, not a model");
  }
  if (!first.starts_with("version:") && LooksLikeTemplate(whole)) {
    return Status::Error("ERROR: \"" + fileName_ + "\" is a CRF++ feature template, not a model");
  }
  return Status();
}

Status CRFModel::ParseText(const char* data, size_t size) {
  const std::string_view whole(data, size);
  Status status = LooksLikeTextModel(whole);
  if (!status.Ok()) return status;
  int section = 0;
  int headerLine = 0;
  int lineNumber = 0;
  std::string_view rest(data, size);
  while (!rest.empty()) {
    if (section == 3 && !rest.starts_with('\n')) {
      if (!ParseFeatureLines(rest, lineNumber, status)) {
        DropUnusableFeatures(nullptr);
        return status;
      }
      continue;
    }
    if (section == 4 && !rest.starts_with('\n')) {
      if (!ParseWeightLines(rest, lineNumber, status)) {
        DropUnusableFeatures(nullptr);
        return status;
      }
      continue;
    }
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    ++lineNumber;
    if (line.empty()) {
      ++section;
      if (section == 3) ReserveFeatures(rest);
      // One weight a line, each at least two bytes with its line feed: room for them all at
      // once instead of doubling through them, bounded by the file whatever maxid says.
      if (section == 4 && maxId_ > 0) {
        weights_.reserve(weights_.size() +
                         std::min(static_cast<size_t>(maxId_), rest.size() / 2 + 1));
      }
      continue;
    }
    if (!ParseLine(line, lineNumber, section, headerLine, status)) {
      // What was read stays, but never a feature that scoring could read past the end with.
      DropUnusableFeatures(nullptr);
      return status;
    }
  }

  // Every label line must have its own index: the decoder's tag set and the output follow
  // the indices, and a repeated line would leave one of them without a label.
  if (labels_.size() != labelIds_.size()) {
    status.Fail("ERROR: crf model \"" + fileName_ +
                "\": " + RepeatedLabelsProblem(labels_.size(), labelIds_.size()));
    DropUnusableFeatures(nullptr);
    return status;
  }
  ApplyCliqueRule(templates_, cliqueOffset_, cliqueSize_);
  scoringPlan_ = ScoringPlan(templates_);
  DropUnusableFeatures(&status);
  if (const int* bigram = featureIds_.Find("B")) bigramFeatureId_ = *bigram;
  WarnIgnoredBigramTemplates(templates_, fileName_, status);
  ReportForeignColumns(templates_, xSize_, fileName_, status);
  return status;
}

// The header, labels and templates; ParseText reads features and weights by the batch.
bool CRFModel::ParseLine(std::string_view line, int lineNumber, int& section, int& headerLine,
                         Status& status) {
  switch (section) {
    case 0: {
      if (headerLine >= 4) {
        status.Fail("ERROR: unexpected header line " + std::to_string(lineNumber) + " in " +
                    fileName_);
        return false;
      }
      size_t blank = line.find(' ');
      if (blank == std::string_view::npos) {
        status.Fail("ERROR: malformed line " + std::to_string(lineNumber) + " in " + fileName_);
        return false;
      }
      std::string_view value = line.substr(blank + 1);
      switch (headerLine) {
        case 0: version_ = ClampToInt(ParseInteger(value)); break;
        case 1: costFactor_ = ParseReal(value); break;
        case 2: maxId_ = ClampToInt(ParseInteger(value)); break;
        default: xSize_ = ClampToInt(ParseInteger(value)); break;
      }
      ++headerLine;
      return true;
    }
    case 1: {
      const std::string problem = LabelProblem(line, "on line " + std::to_string(lineNumber));
      if (!problem.empty()) {
        status.Fail("ERROR: crf model \"" + fileName_ + "\": " + problem);
        return false;
      }
      std::string label(line);
      labelIds_[label] = static_cast<int>(labelIds_.size());
      labels_.push_back(std::move(label));
      return true;
    }
    case 2:
      templates_.push_back(ParseTemplate(line));
      // Such a template expands to "" and adds nothing, so the model stays usable.
      if (templates_.back().type < 0) {
        status.Warn("ERROR: unexpected template type \"" + Printable(line) + "\" in \"" +
                    fileName_ + "\"");
      }
      return true;
    default:
      status.Fail("ERROR: too many sections in " + fileName_);
      return false;
  }
}

void CRFModel::ReserveFeatures(std::string_view rest) {
  // A feature takes at least one weight a label, so maxid / labels bounds their number; so
  // does the rest of the file at 64 bytes a feature, so that whatever maxid says the slots
  // reserved take at most half the file's size. Longer lines only make the table grow as
  // it reads them.
  const size_t labels = std::max<size_t>(LabelCount(), 1);
  const size_t byIds = maxId_ > 0 ? static_cast<size_t>(maxId_) / labels + 1 : 0;
  featureIds_.Reserve(std::min(byIds, rest.size() / 64));
}

bool CRFModel::ParseFeatureLines(std::string_view& rest, int& lineNumber, Status& status) {
  // Millions of features make every insertion a cache miss: lines are read a batch ahead of
  // their insertion and their home slots prefetched, so that the misses overlap.
  struct Line {
    std::string_view key;
    uint32_t hash;
    int id;
  };
  constexpr size_t kBatch = 16;
  Line batch[kBatch];
  for (;;) {
    size_t count = 0;
    bool malformed = false;
    while (count < kBatch && !rest.empty() && rest[0] != '\n') {
      const size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      const size_t blank = line.find(' ');
      if (blank == std::string_view::npos) {
        malformed = true;
        break;
      }
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
      bool overflow = false;
      const long long id = ParseInteger(line.substr(0, blank), &overflow);
      Line& next = batch[count++];
      next.key = line.substr(blank + 1);
      next.hash = FeatureHash(next.key);
      // An id beyond int cannot index the weights; -1 marks it unusable.
      next.id = overflow || id < INT_MIN ? -1 : static_cast<int>(id);
      __builtin_prefetch(featureIds_.ProbeAddress(featureIds_.HomeSlot(next.hash)));
    }
    for (size_t i = 0; i < count; ++i) {
      featureIds_.Entry(batch[i].key, batch[i].hash) = batch[i].id;
    }
    lineNumber += static_cast<int>(count);
    if (malformed) {
      status.Fail("ERROR: malformed line " + std::to_string(lineNumber + 1) + " in " + fileName_);
      return false;
    }
    if (count < kBatch) return true;
  }
}

bool CRFModel::ParseWeightLines(std::string_view& rest, int& lineNumber, Status& status) {
  // Most weights are short decimals that end their line: read with the line feed found on
  // the way, instead of searching for it first.
  while (!rest.empty() && rest[0] != '\n') {
    ++lineNumber;
    double value;
    const size_t sign = rest[0] == '-' ? 1 : 0;
    const size_t end = sign + ParseShortDecimal(rest.substr(sign), value);
    if (end > sign && (end == rest.size() || rest[end] == '\n')) {
      weights_.push_back(static_cast<float>(sign != 0 ? -value : value));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      continue;
    }
    // The short decimals above are all finite floats; only here can a weight be NaN, an
    // infinity, or past the range of a float, which would turn the search's sums into NaN.
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    const float weight = static_cast<float>(ParseReal(line));
    if (!std::isfinite(weight)) {
      status.Fail("ERROR: crf model \"" + fileName_ + "\": weight " +
                  std::to_string(weights_.size()) + " (line " + std::to_string(lineNumber) +
                  ") is \"" + Printable(line, 40) +
                  "\", which is not a finite single-precision number");
      return false;
    }
    weights_.push_back(weight);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  return true;
}

void CRFModel::DropUnusableFeatures(Status* warnings) {
  const size_t n = LabelCount();
  const size_t total = weights_.size();
  size_t dropped = 0;
  // Erasing leaves the entries in place, so the iteration goes on undisturbed.
  for (const auto [key, id] : featureIds_) {
    const size_t block = !key.empty() && key[0] == 'B' ? n * n : n;
    const long long f = id;
    if (f < 0 || static_cast<size_t>(f) >= total || block > total - static_cast<size_t>(f)) {
      featureIds_.Erase(key);
      ++dropped;
    }
  }
  if (warnings != nullptr && dropped > 0) {
    warnings->Warn("WARNING: " + std::to_string(dropped) + " features of \"" + fileName_ +
                   "\" have weights past the end of the model and are ignored");
  }
}

std::unique_ptr<TokenScorer> CRFModel::Scorer() const {
  return std::make_unique<StoreScorer<TextStore>>(scoringPlan_, TextWeights());
}

}  // namespace tarsel
