#pragma once

#include <vector>

#include "common/symbols.h"

namespace testing_support {

// The tag set of a three-label model: DT = 1, NN = 2, VB = 3.
inline tarsel::Symbols ThreeTags() {
  tarsel::Symbols tagset("tagset");
  tagset.Add("<eps>", 0);
  tagset.Add("DT", 1);
  tagset.Add("NN", 2);
  tagset.Add("VB", 3);
  return tagset;
}

// Every tag id of that tag set: what a word outside a lexicon may take.
inline const std::vector<int> kEveryTag = {1, 2, 3};

}  // namespace testing_support
