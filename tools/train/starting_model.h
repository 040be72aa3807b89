#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "binary_model/binary_model.h"
#include "common/status.h"
#include "train/template_set.h"

namespace tarsel::train {

class FeatureSet;

// A CRF++ text model to continue training from (train --init), read by the tagger's own
// loader. Training merges its labels and features with the corpus's; each weight that the
// model and the training both have starts at the model's value, every other one at 0.
class StartingModel {
 public:
  // Reads the model at `path`: the loader's messages, then failed when it cannot start
  // training with `templates` (read from `templatePath`): a load failure, a binary model,
  // repeated labels, weights that do not match the header's maxid, other columns, or
  // templates that are not those of the file.
  Status Load(const std::string& path, const TemplateSet& templates,
              const std::string& templatePath);

  const std::vector<std::string>& Labels() const { return model_.Labels(); }
  bool HasTransitions() const { return model_.BigramFeatureId() >= 0; }
  size_t FeatureCount() const { return model_.FeatureIds().size(); }

  // Calls visit(string) for each unigram feature of the model. Strings of bigram templates
  // with references are skipped: training leaves those templates out.
  template <class Visit>
  void ForEachUnigram(Visit&& visit) const {
    for (const auto [key, id] : model_.FeatureIds()) {
      if (!key.starts_with('B')) visit(key);
    }
  }

  // The starting weights of `features`, which must hold every label of the model.
  std::vector<double> WeightsFor(const FeatureSet& features) const;

 private:
  BinaryModel model_;
};

}  // namespace tarsel::train
