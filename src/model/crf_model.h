#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/status.h"
#include "model/crfpp_template.h"
#include "model/feature_table.h"
#include "model/scoring_plan.h"
#include "model/text_store.h"
#include "model/token_scorer.h"

namespace tarsel {

// Why a model cannot have `label` (found `where`, "on line 7") as a label, or "" when it can:
// the tagger writes labels between blanks, tabs and line ends, so a label holding one would
// shift the fields of its output, and an empty one would leave a field empty.
std::string LabelProblem(std::string_view label, const std::string& where);
// What is wrong with a label section of `lines` lines that names only `distinct` labels: the
// decoder's label indices would not cover every line.
std::string RepeatedLabelsProblem(size_t lines, size_t distinct);

// A linear-chain CRF model as CRF++ writes it in text form: labels, feature templates,
// feature strings mapped to the index of their first weight, and the weights.
//
// Weight layout: a unigram feature f owns weights[f + y] for label y; a feature whose
// string begins with "B" owns weights[f + p * N + y] for previous label p and label y,
// N being LabelCount(). Features whose block does not fit in the weights are dropped at
// load (with one warning), so scoring never reads past the end.
//
// Only a load writes the model: everything else reads it through the accessors below.
class CRFModel {
 public:
  CRFModel() = default;
  CRFModel(const CRFModel&) = delete;
  CRFModel& operator=(const CRFModel&) = delete;

  // The tagger's own path: a scorer of this model's emissions over feature rows, for one
  // thread at a time; the model must outlive it.
  std::unique_ptr<TokenScorer> Scorer() const;

  size_t LabelCount() const { return labelIds_.size(); }
  const std::string& FileName() const { return fileName_; }
  const std::vector<CRFPPTemplate>& Templates() const { return templates_; }
  int Version() const { return version_; }
  double CostFactor() const { return costFactor_; }
  int MaxId() const { return maxId_; }
  int XSize() const { return xSize_; }
  const FeatureTable& FeatureIds() const { return featureIds_; }
  const std::vector<float>& Weights() const { return weights_; }
  // The index of the first weight of the feature "B", or -1 without one.
  int BigramFeatureId() const { return bigramFeatureId_; }
  const std::unordered_map<std::string, int>& LabelIds() const { return labelIds_; }
  const std::vector<std::string>& Labels() const { return labels_; }
  // The clique of the templates: the current token's slot and the number of slots; until a
  // load succeeds, a one-slot clique holding the current token.
  int CliqueOffset() const { return cliqueOffset_; }
  int CliqueSize() const { return cliqueSize_; }
  // How the templates are scored; set by a load that reaches its end.
  const ScoringPlan& Plan() const { return scoringPlan_; }
  // The text model's features and weights as the scorer reads them.
  TextStore TextWeights() const { return TextStore(featureIds_, weights_, LabelCount()); }

 protected:
  // The text reader proper, over the whole file's bytes, the file named fileName_; the
  // status holds its warnings, and fails with one message. A failed load keeps what it read
  // before the failure. Refused, besides malformed files: an empty one, CoNLL-U, labels that
  // are not distinct or that LabelProblem rejects, and weights that are not finite floats,
  // none of which tagging could use.
  Status ParseText(const char* data, size_t size);

  std::string fileName_;
  std::vector<CRFPPTemplate> templates_;
  int version_ = 0;
  double costFactor_ = 0.0;
  int maxId_ = 0;
  int xSize_ = 0;
  FeatureTable featureIds_;
  std::vector<float> weights_;
  int bigramFeatureId_ = -1;
  std::unordered_map<std::string, int> labelIds_;
  std::vector<std::string> labels_;
  int cliqueOffset_ = 0;
  int cliqueSize_ = 1;
  ScoringPlan scoringPlan_;

 private:
  // A failed status naming what the file is, for an empty file, CRF++'s binary model,
  // CoNLL-U or a text lexicon; an empty one otherwise.
  Status LooksLikeTextModel(std::string_view whole) const;
  bool ParseLine(std::string_view line, int lineNumber, int& section, int& headerLine,
                 Status& status);
  // Room in featureIds_ for the feature section that `rest` starts with.
  void ReserveFeatures(std::string_view rest);
  // Reads feature lines from `rest` up to the empty line that ends them, or its end; false
  // after one message on a malformed line.
  bool ParseFeatureLines(std::string_view& rest, int& lineNumber, Status& status);
  // Reads weight lines from `rest` up to the empty line that ends them, or its end; false
  // after one message on a weight that is not a finite single-precision number.
  bool ParseWeightLines(std::string_view& rest, int& lineNumber, Status& status);
  // Removes features whose block of weights does not lie inside the weights, saying how many
  // in `warnings` when it is given.
  void DropUnusableFeatures(Status* warnings);
};

}  // namespace tarsel
