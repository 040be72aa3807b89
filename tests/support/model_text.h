#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A CRF++ text model: header, labels, templates, "id string" feature lines and weights,
// the sections separated by empty lines.
inline std::string ModelText(const std::vector<std::string>& labels,
                             const std::vector<std::string>& templates,
                             const std::vector<std::string>& features,
                             const std::vector<std::string>& weights) {
  std::string text = "version: 100\ncost-factor: 1\nmaxid: " + std::to_string(weights.size()) +
                     "\nxsize: 12\n\n";
  for (const auto& section : {labels, templates, features}) {
    for (const std::string& line : section) text += line + "\n";
    text += "\n";
  }
  for (const std::string& w : weights) text += w + "\n";
  return text;
}

}  // namespace testing_support
