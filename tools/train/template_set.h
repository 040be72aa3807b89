#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "common/feature_rows.h"
#include "common/status.h"
#include "model/crfpp_template.h"
#include "model/template_plan.h"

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
// Failed with an error naming `name` and the line on any other line, on a reference to a
// column the feature rows do not have, or when there is no template at all. A bigram
// template with references adds a warning: the tagger scores only the bare "B", so
// training leaves such a template out rather than learn weights tagging would ignore.
Status ReadTemplates(std::istream& in, const std::string& name, TemplateSet& set);

// Expands the unigram templates over a sentence as the tagger does: the same feature rows,
// the same template plans.
class FeatureExpander {
 public:
  explicit FeatureExpander(const TemplateSet& set);

  // Calls visit(token, feature) for each unigram template at each token, in token order
  // and then template order. `feature` is valid only during the call.
  template <class Visit>
  void Expand(const std::vector<std::string>& words, Visit&& visit);

 private:
  const TemplateSet& set_;
  std::vector<TemplatePlan> unigrams_;
  std::vector<std::string_view> tokens_;
  FeatureRows rows_;
  KeyBuffer feature_;
};

template <class Visit>
void FeatureExpander::Expand(const std::vector<std::string>& words, Visit&& visit) {
  tokens_.assign(words.begin(), words.end());
  rows_.Reset(tokens_, static_cast<size_t>(set_.cliqueSize));
  for (size_t t = 0; t < tokens_.size(); ++t) {
    for (const TemplatePlan& plan : unigrams_) {
      feature_.Clear();
      uint32_t hash = 0;
      // Columns were checked when the templates were read, so the expansion cannot fail.
      plan.Append(rows_, t, feature_, hash);
      visit(t, feature_.View(0, feature_.size()));
    }
  }
}

}  // namespace tarsel::train
