#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarsel::tools {

// Pictures as SVG 1.1 text, whole and self-contained: generic font families only, no scripts,
// each figure also in a <title> so that a browser shows it on hover.

// `text` with &, <, >, " and ' as XML references, for text and attribute values.
std::string XmlEscaped(std::string_view text);

// A confusion matrix: counts[g][t] tokens of gold tag tags[g] tagged tags[t].
struct Confusion {
  std::vector<std::string> tags;             // in the order of the rows and columns
  std::vector<std::vector<size_t>> counts;   // tags.size() rows of tags.size() columns
  size_t tokens = 0, correct = 0;
};

// A heat map of `confusion`: gold tags down, tagged tags across, each cell shaded by its
// share of the gold row and holding its count, the diagonal in its own colour; recall at the
// right of each row, precision under each column, the accuracy in the title.
std::string ConfusionSvg(const Confusion& confusion);

// Training's figures after each iteration so far.
struct LearningCurve {
  std::vector<double> objective;      // one per iteration, from iteration 1
  std::vector<double> trainingError;  // shares, 0..1
  std::vector<double> heldOut;        // shares, 0..1; empty without held-out data
  std::string title;
};

// Two panels over the iterations: the objective above, training error and held-out accuracy
// (in percent) below.
std::string LearningCurveSvg(const LearningCurve& curve);

}  // namespace tarsel::tools
