/*
 * Sorts the unigram templates into those that read a single row, whose entries can be kept per
 * word, and the rest. The lists unigrams, wordIndex and wordRow grow in step, so one u indexes all
 * three. The others list is filled last, because the span check can still turn every word template
 * back into an ordinary one.
 */
#include "model/scoring_plan.h"

#include <algorithm>

namespace tarsel {

ScoringPlan::ScoringPlan(const std::vector<CRFPPTemplate>& templates) {
  plans.reserve(templates.size());
  for (const CRFPPTemplate& tpl : templates) plans.emplace_back(tpl);
  for (size_t k = 0; k < plans.size(); ++k) {
    if (plans[k].Type() != 0) continue;
    int row = 0;
    const bool oneRow = plans[k].ReadsOneRow(row);
    wordIndex.push_back(oneRow ? static_cast<int>(wordTemplates.size()) : -1);
    wordRow.push_back(row);
    if (oneRow) {
      wordTemplates.push_back(unigrams.size());
      if (std::find(wordRows.begin(), wordRows.end(), row) == wordRows.end()) {
        wordRows.push_back(row);
      }
    }
    unigrams.push_back(k);
  }
  // Both bounds start at 0: rows 1 and 2 give 0 and 2.
  for (int r : wordRows) {
    lowestWordRow = std::min<long>(lowestWordRow, r);
    highestWordRow = std::max<long>(highestWordRow, r);
  }
  // Rows that far apart are left to the lookups of each token.
  if (highestWordRow - lowestWordRow >= 64) {
    std::fill(wordIndex.begin(), wordIndex.end(), -1);
    wordTemplates.clear();
    wordRows.clear();
    lowestWordRow = 0;
    highestWordRow = 0;
  }
  for (size_t u = 0; u < wordIndex.size(); ++u) {
    if (wordIndex[u] < 0) others.push_back(u);
  }
}

}  // namespace tarsel
