#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/sentence.h"
#include "model/scoring_plan.h"

namespace tarsel {

// The scoring operations over a sentence of rows of strings, for either store: every
// template the store's scoring expands is expanded at row `current`, messages included,
// its feature looked up and its weights taken. Plain loops: the tagger's own path is the
// scorer's pipeline over feature rows, and these give the same values.

// Writes the N emission scores of row `current` to scores[0, N).
template <class Store>
void SentenceEmissions(const Store& store, const ScoringPlan& plan, const Sentence& sentence,
                       size_t current, double* scores) {
  const size_t n = store.labelCount();
  std::fill(scores, scores + n, 0.0);
  std::vector<float> scratch(n);
  std::string feature;
  for (const TemplatePlan& tpl : plan.plans) {
    if (tpl.type() != 0 && !Store::kExpandsBigramTemplates) continue;
    feature.clear();
    tpl.appendFromSentence(sentence, current, feature);
    if (tpl.type() != 0 || store.scoresNothing()) continue;
    typename Store::Entry entry{};
    if (store.find(feature, entry)) store.add(&entry, 1, scratch.data(), scores);
  }
}

// The local score at row `current` of label `label` after label `previous` (-1: none):
// unigram features' weights for `label`, the others' for the pair.
template <class Store>
double SentenceRescore(const Store& store, const ScoringPlan& plan, const Sentence& sentence,
                       size_t current, int label, int previous) {
  const size_t n = store.labelCount();
  double sum = 0.0;
  std::string feature;
  for (const TemplatePlan& tpl : plan.plans) {
    feature.clear();
    tpl.appendFromSentence(sentence, current, feature);
    typename Store::Entry entry{};
    if (store.scoresNothing() || !store.find(feature, entry)) continue;
    if (tpl.type() == 0) {
      sum += store.weight(feature, entry, static_cast<size_t>(label));
    } else if (previous >= 0 && static_cast<size_t>(previous) < n) {
      sum += store.weight(feature, entry, static_cast<size_t>(previous) * n +
                                              static_cast<size_t>(label));
    }
  }
  return sum;
}

}  // namespace tarsel
