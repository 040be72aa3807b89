#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/sentence.h"

namespace tarsel {

// Number of feature columns of every row: the token, three shape flags (digit, capital,
// symbol), four prefixes and four suffixes.
constexpr int kFeatureColumns = 12;

// The filler for a prefix or suffix that the token is too short to have.
inline constexpr std::string_view kNoAffix = "__nil__";

// Fills `row` with the twelve columns of `token`. Characters are UTF-8 lead bytes with
// their continuation bytes, without validation; flags look at bytes.
void BuildFeatureRow(std::string_view token, std::vector<std::string>& row);

// Makes `matrix` hold one row per token. Rows and strings already in `matrix` are reused,
// so a matrix kept across sentences stops allocating once it has seen long enough tokens.
void BuildFeatureMatrix(const std::vector<std::string>& tokens, Sentence& matrix);

}  // namespace tarsel
