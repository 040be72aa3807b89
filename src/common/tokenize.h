#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarsel {

// Replaces `tokens` by the maximal runs of `text` that hold no byte of `delimiters`, in
// order: leading, trailing and repeated delimiters give no empty tokens. The strings of
// `tokens` are reused, so a caller that keeps the vector allocates only for longer tokens.
void Tokenize(std::string_view text, std::vector<std::string>& tokens,
              std::string_view delimiters);
// The same runs as views into `text`, for the tagger's own path.
void Tokenize(std::string_view text, std::vector<std::string_view>& tokens,
              std::string_view delimiters);

}  // namespace tarsel
