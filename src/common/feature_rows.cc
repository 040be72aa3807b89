#include "common/feature_rows.h"

namespace tarsel {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

void BuildFeatureRow(std::string_view token, std::vector<std::string>& row) {
  row.resize(kFeatureColumns);
  row[0].assign(token);

  bool digit = false;
  bool symbol = false;
  for (unsigned char c : token) {
    if (IsDigit(c)) {
      digit = true;
    } else if (!IsUpper(c) && !IsLower(c)) {
      symbol = true;
    }
  }
  bool capital = token.size() >= 2 && IsUpper(static_cast<unsigned char>(token[0])) &&
                 IsLower(static_cast<unsigned char>(token[1]));
  row[1].assign(1, digit ? 'Y' : 'N');
  row[2].assign(1, capital ? 'Y' : 'N');
  row[3].assign(1, symbol ? 'Y' : 'N');

  // Start of each of the first five characters and of the last four: enough for four
  // prefixes and four suffixes without storing every start of a long token.
  size_t starts[5];
  size_t tail[4];  // ring of the last four starts
  size_t count = 0;
  for (size_t i = 0; i < token.size();) {
    if (count < 5) starts[count] = i;
    tail[count % 4] = i;
    ++count;
    ++i;
    if (static_cast<unsigned char>(token[i - 1]) >= 0x80) {
      while (i < token.size() && (static_cast<unsigned char>(token[i]) & 0xC0) == 0x80) ++i;
    }
  }

  for (size_t k = 1; k <= 4; ++k) {
    std::string& cell = row[3 + k];
    if (k <= count) {
      size_t end = k < count ? starts[k] : token.size();
      cell.assign(token.substr(0, end));
    } else {
      cell.assign(kNoAffix);
    }
  }
  // Suffix k starts at the k-th character from the end and never covers the whole token.
  for (size_t k = 1; k <= 4; ++k) {
    std::string& cell = row[7 + k];
    if (k < count) {
      cell.assign(token.substr(tail[(count - k) % 4]));
    } else {
      cell.assign(kNoAffix);
    }
  }
}

void BuildFeatureMatrix(const std::vector<std::string>& tokens, Sentence& matrix) {
  matrix.resize(tokens.size());
  for (size_t t = 0; t < tokens.size(); ++t) BuildFeatureRow(tokens[t], matrix[t]);
}

}  // namespace tarsel
