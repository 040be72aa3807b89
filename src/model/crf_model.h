#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/sentence.h"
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
// N being labelIds.size(). Features whose block does not fit in `weights` are dropped at
// load (with one warning), so scoring never reads past the end.
class CRFModel {
 public:
  CRFModel() = default;
  virtual ~CRFModel() = default;
  CRFModel(const CRFModel&) = delete;
  CRFModel& operator=(const CRFModel&) = delete;

  // Reads a CRF++ text model; false after one message on standard error. A failed load
  // keeps what it read before the failure. Refused, besides malformed files: an empty one,
  // CoNLL-U, labels that are not distinct or that LabelProblem rejects, and weights that are
  // not finite floats, none of which tagging could use.
  bool Load(const std::string& path);

  // Local score of one labelling (a label per clique slot) at the clique's current token.
  virtual double rescore(const Sentence& sentence, const std::vector<int>& clique,
                         const std::vector<int>& labels);
  // Score of label `current` following label `previous`.
  virtual double transition(int previous, int current);
  // Replaces `scores` by the N unigram scores of the clique's current token.
  virtual void emissions(const Sentence& sentence, const std::vector<int>& clique,
                         std::vector<double>& scores);

  // The tagger's own path: a scorer of this model's emissions over feature rows, for one
  // thread at a time; the model must outlive it.
  virtual std::unique_ptr<TokenScorer> scorer() const;

  size_t labelCount() const { return labelIds.size(); }

  std::string fileName;
  std::vector<CRFPPTemplate> templates;
  int version = 0;
  double costFactor = 0.0;
  int maxId = 0;
  int xSize = 0;
  FeatureTable featureIds;
  std::vector<float> weights;
  bool loaded = false;
  int bigramFeatureId = -1;
  std::unordered_map<std::string, int> labelIds;
  std::vector<std::string> labels;
  // Until a load succeeds, a one-slot clique holding the current token.
  int cliqueOffset = 0;
  int cliqueSize = 1;

 protected:
  // The text reader proper, over the whole file's bytes; `Load` reads the file and calls it.
  bool ParseText(const char* data, size_t size);

  // Whether `clique` can be scored: the right size, and the current token inside it.
  bool UsableClique(const std::vector<int>& clique) const {
    return cliqueOffset >= 0 && static_cast<long>(clique.size()) == cliqueSize &&
           cliqueOffset < cliqueSize && clique[cliqueOffset] >= 0;
  }

  // The labels `rescore` scores: the current slot's (a label of the model) and the previous
  // slot's, or -1 when that slot lies outside the sentence. False when nothing can be scored.
  bool RescoreLabels(const std::vector<int>& clique, const std::vector<int>& labels, int& current,
                     int& previous) const;

  TextStore textStore() const { return TextStore(featureIds, weights, labelCount()); }

  // How the templates are scored; set by a load that reaches its end.
  ScoringPlan scoringPlan_;

 private:
  // False, after one message naming what the file is, for an empty file, CRF++'s binary
  // model, CoNLL-U or a text lexicon.
  bool LooksLikeTextModel(std::string_view whole) const;
  bool ParseLine(std::string_view line, int lineNumber, int& section, int& headerLine);
  // Room in featureIds for the feature section that `rest` starts with.
  void ReserveFeatures(std::string_view rest);
  // Reads feature lines from `rest` up to the empty line that ends them, or its end; false
  // after one message on a malformed line.
  bool ParseFeatureLines(std::string_view& rest, int& lineNumber);
  // Reads weight lines from `rest` up to the empty line that ends them, or its end; false
  // after one message on a weight that is not a finite single-precision number.
  bool ParseWeightLines(std::string_view& rest, int& lineNumber);
  // Removes features whose block of weights does not lie inside `weights`.
  void DropUnusableFeatures(bool warn);
};

}  // namespace tarsel
