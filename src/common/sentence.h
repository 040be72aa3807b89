#pragma once

#include <string>
#include <vector>

namespace tarsel {

// One feature row per token, in token order; column 0 of a row is the token itself.
using Sentence = std::vector<std::vector<std::string>>;

}  // namespace tarsel
