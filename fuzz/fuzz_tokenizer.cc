// The tokenizer of both conventions on any bytes: every token inside the line, in order,
// its words covering it, and the sentences covering the tokens.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tokenizer/tokenizer.h"

namespace {

void Check(tarsel::Tokenizer& tokenizer, std::string_view line) {
  tokenizer.Tokenize(line);
  size_t at = 0;
  size_t word = 0;
  for (const auto& token : tokenizer.Tokens()) {
    if (token.begin < at || token.end <= token.begin || token.end > line.size()) std::abort();
    if (token.firstWord != word || token.wordCount == 0) std::abort();
    size_t w = token.begin;
    for (size_t k = token.firstWord; k < token.firstWord + token.wordCount; ++k) {
      if (tokenizer.Words()[k].begin != w) std::abort();
      w = tokenizer.Words()[k].end;
    }
    if (w != token.end) std::abort();
    word += token.wordCount;
    at = token.end;
  }
  size_t next = 0;
  for (const auto& sentence : tokenizer.Sentences()) {
    if (sentence.firstToken != next || sentence.tokenCount == 0) std::abort();
    next += sentence.tokenCount;
  }
  if (next != tokenizer.Tokens().size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarsel::Tokenizer ud(tarsel::Tokenizer::Convention::kUd);
  static tarsel::Tokenizer brown(tarsel::Tokenizer::Convention::kBrown);
  static tarsel::Tokenizer neutral(tarsel::Tokenizer::Convention::kNeutral);
  static tarsel::Tokenizer french(tarsel::Tokenizer::Convention::kFrench);
  static tarsel::Tokenizer welsh(tarsel::Tokenizer::Convention::kWelsh);
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  Check(ud, line);
  Check(brown, line);
  Check(neutral, line);
  Check(french, line);
  Check(welsh, line);
  return 0;
}
