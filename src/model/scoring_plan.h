#pragma once

#include <cstddef>
#include <vector>

#include "model/crfpp_template.h"
#include "model/template_plan.h"

namespace tarsel {

// How a model's templates are scored, worked out once at load and only read afterwards.
//
// A unigram template that reads one row's token only (every piece the same row, valid
// columns) gives the same string wherever that word is read: its entries are found once per
// word of the rows in reach (a "word template"). The others are expanded at every token.
struct ScoringPlan {
  ScoringPlan() = default;
  explicit ScoringPlan(const std::vector<CRFPPTemplate>& templates);

  std::vector<TemplatePlan> plans;  // every template, in model order
  std::vector<size_t> unigrams;     // plan of each unigram template u, in order
  std::vector<int> wordIndex;       // per u: its index among the word templates, or -1
  std::vector<int> wordRow;         // per u: the row it reads, relative to the token
  std::vector<size_t> wordTemplates;  // per word template: its u
  std::vector<int> wordRows;          // the distinct rows the word templates read
  long lowestWordRow = 0;             // the lowest and highest of those rows, and of 0
  long highestWordRow = 0;
  std::vector<size_t> others;         // the u of every unigram template that is not a word one
};

}  // namespace tarsel
