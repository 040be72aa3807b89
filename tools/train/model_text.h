#pragma once

#include <string>
#include <vector>

#include "train/feature_set.h"
#include "train/template_set.h"

namespace tarsel::train {

// Appends the shortest decimal form of `weight` that the tagger's reader (a double, then
// the nearest float) turns back into exactly `weight`.
void AppendWeight(float weight, std::string& out);

// The CRF++ text model of a training result: the header, the labels sorted bytewise, the
// template lines in file order, "id string" lines sorted bytewise by string, the weights.
std::string BuildModelText(const TemplateSet& templates, const FeatureSet& features,
                           const std::vector<float>& weights);

}  // namespace tarsel::train
