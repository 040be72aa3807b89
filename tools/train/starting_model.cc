#include "train/starting_model.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "common/feature_rows.h"
#include "train/feature_set.h"

namespace tarsel::train {

namespace {

// The first line that sorted list `a` holds more often than sorted list `b`, or "".
std::string FirstSurplus(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> only;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
  return only.empty() ? std::string() : only.front();
}

std::vector<std::string> SortedTexts(const std::vector<CRFPPTemplate>& templates) {
  std::vector<std::string> texts;
  texts.reserve(templates.size());
  for (const CRFPPTemplate& tpl : templates) texts.push_back(tpl.text);
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace

Status StartingModel::Load(const std::string& path, const TemplateSet& templates,
                           const std::string& templatePath) {
  const std::string quoted = "\"" + path + "\"";
  Status status = model_.Load(path);
  if (!status.Ok()) return status;
  if (model_.IsBinary()) {
    return status.Fail("ERROR: " + quoted +
                       " is a binary model: --init takes the text model it was compiled from");
  }
  if (model_.Labels().empty()) return status.Fail("ERROR: " + quoted + " has no labels");
  if (model_.MaxId() < 0 || model_.Weights().size() != static_cast<size_t>(model_.MaxId())) {
    return status.Fail("ERROR: " + quoted + " holds " + std::to_string(model_.Weights().size()) +
                       " weights, but its header says maxid " + std::to_string(model_.MaxId()));
  }
  if (model_.XSize() != static_cast<int>(kFeatureColumns)) {
    return status.Fail("ERROR: " + quoted + " was trained over " +
                       std::to_string(model_.XSize()) + " columns, not the tagger's " +
                       std::to_string(kFeatureColumns));
  }
  // The order of the lines changes no feature string, so lists in another order are equal
  // (CRF++ writes its bigram templates after the unigram ones).
  const std::vector<std::string> ours = SortedTexts(templates.templates);
  const std::vector<std::string> theirs = SortedTexts(model_.Templates());
  std::string only = FirstSurplus(ours, theirs);
  const std::string& holder = only.empty() ? path : templatePath;
  if (only.empty()) only = FirstSurplus(theirs, ours);
  if (only.empty()) return status;
  return status.Fail("ERROR: the templates of " + quoted + " are not those of \"" +
                     templatePath + "\": \"" + only + "\" is in \"" + holder + "\" only");
}

std::vector<double> StartingModel::WeightsFor(const FeatureSet& features) const {
  const size_t N = features.LabelCount();
  const size_t M = model_.LabelCount();
  std::vector<size_t> label(M);
  for (size_t y = 0; y < M; ++y) label[y] = features.LabelIndex(model_.Labels()[y]);
  std::vector<double> w(features.WeightCount(), 0.0);
  const std::vector<float>& from = model_.Weights();
  for (size_t rank = 0; rank < features.FeatureCount(); ++rank) {
    const int* id = model_.FeatureIds().Find(features.FeatureName(rank));
    if (id == nullptr) continue;
    const size_t source = static_cast<size_t>(*id);
    double* to = &w[features.FeatureId(rank)];
    if (features.FeatureName(rank) == "B") {
      for (size_t p = 0; p < M; ++p) {
        for (size_t y = 0; y < M; ++y) to[label[p] * N + label[y]] = from[source + p * M + y];
      }
    } else {
      for (size_t y = 0; y < M; ++y) to[label[y]] = from[source + y];
    }
  }
  return w;
}

}  // namespace tarsel::train
