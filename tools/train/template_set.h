#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "common/feature_rows.h"
#include "common/sentence.h"
#include "model/crfpp_template.h"

namespace tarsel::train {

// The templates of a training run, parsed by the tagger's own parser so that training
// expands them exactly as tagging will.
struct TemplateSet {
  std::vector<CRFPPTemplate> templates;  // every template line, in file order
  std::vector<size_t> unigram;           // indices of the "U" templates
  bool transitions = false;              // a bare "B": the N x N transition weights
  int cliqueOffset = 0;
  int cliqueSize = 1;
};

// Reads a CRF++ template file: "U…" and "B…" lines; blank lines and "#" lines are skipped.
// False with `error` (naming `name` and the line) on any other line, on a reference to a
// column the feature rows do not have, or when there is no template at all. A bigram
// template with references adds a line to `warnings`: the tagger scores only the bare "B",
// so training leaves such a template out rather than learn weights tagging would ignore.
bool ReadTemplates(std::istream& in, const std::string& name, TemplateSet& set,
                   std::string& error, std::vector<std::string>& warnings);

// Expands the unigram templates over a sentence's feature rows as the tagger does: the same
// rows, the same cliques, the same expansion.
class FeatureExpander {
 public:
  explicit FeatureExpander(const TemplateSet& set) : set_(set) {}

  // Calls visit(token, feature) for each unigram template at each token, in token order
  // and then template order. `feature` is valid only during the call.
  template <class Visit>
  void expand(const std::vector<std::string>& words, Visit&& visit);

 private:
  const TemplateSet& set_;
  Sentence matrix_;
  std::vector<int> clique_;
  std::string feature_;
};

template <class Visit>
void FeatureExpander::expand(const std::vector<std::string>& words, Visit&& visit) {
  BuildFeatureMatrix(words, matrix_);
  const long n = static_cast<long>(matrix_.size());
  clique_.resize(static_cast<size_t>(set_.cliqueSize));
  for (long t = 0; t < n; ++t) {
    // The decoder's clique: slot k holds row t + k - cliqueOffset, or -1 outside.
    for (int k = 0; k < set_.cliqueSize; ++k) {
      const long row = t - set_.cliqueOffset + k;
      clique_[k] = row >= 0 && row < n ? static_cast<int>(row) : -1;
    }
    for (size_t index : set_.unigram) {
      feature_.clear();
      // Columns were checked when the templates were read, so the expansion cannot fail.
      set_.templates[index].appendToClique(matrix_, clique_, set_.cliqueOffset, feature_);
      visit(static_cast<size_t>(t), std::string_view(feature_));
    }
  }
}

}  // namespace tarsel::train
