#include "train/model_text.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/feature_rows.h"

namespace tarsel::train {

namespace {

bool ReadsBackAs(const char* begin, const char* end, float weight) {
  double value = 0.0;
  auto [stop, ec] = std::from_chars(begin, end, value);
  const float back = static_cast<float>(value);
  // Bit for bit, so that -0.0 reads back as -0.0.
  return ec == std::errc() && stop == end &&
         std::bit_cast<uint32_t>(back) == std::bit_cast<uint32_t>(weight);
}

}  // namespace

void AppendWeight(float weight, std::string& out) {
  char digits[64];
  // Shortest for a float; a decimal that lies within one double rounding of a point
  // halfway between two floats could read back as the other one, so check and fall back
  // to the double's own shortest form, which reads back exactly.
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, weight);
  if (ec != std::errc() || !ReadsBackAs(digits, end, weight)) {
    end = std::to_chars(digits, digits + sizeof digits, static_cast<double>(weight)).ptr;
  }
  out.append(digits, end);
}

std::string BuildModelText(const TemplateSet& templates, const FeatureSet& features,
                           const std::vector<float>& weights) {
  std::string text;
  text += "version: 100\ncost-factor: 1\nmaxid: " + std::to_string(weights.size()) +
          "\nxsize: " + std::to_string(kFeatureColumns) + "\n\n";
  for (const std::string& label : features.Labels()) text += label + "\n";
  text += "\n";
  for (const CRFPPTemplate& tpl : templates.templates) text += tpl.text + "\n";
  text += "\n";
  char number[16];
  for (size_t rank = 0; rank < features.FeatureCount(); ++rank) {
    auto end = std::to_chars(number, number + sizeof number, features.FeatureId(rank)).ptr;
    text.append(number, end);
    text += ' ';
    text += features.FeatureName(rank);
    text += '\n';
  }
  text += "\n";
  for (float weight : weights) {
    AppendWeight(weight, text);
    text += '\n';
  }
  return text;
}

}  // namespace tarsel::train
