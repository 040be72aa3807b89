#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarsel {

// Raw text as people write it: a blank line (nothing but spaces, tabs and a carriage return
// before its line feed) ends a paragraph, and a single line end inside one is white space,
// which the tokenizer takes as any other. The commands' reader and the library cut text into
// paragraphs by these rules alike.

// Whether `line` (without its line feed) is blank.
inline bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// A paragraph of `text`: bytes [begin, end), from the start of its first line to the end of
// its last line, without that line's line feed.
struct ParagraphSpan {
  size_t begin, end;
};

// Replaces `paragraphs` by those of `text`, in order; blank lines belong to none.
inline void SplitParagraphs(std::string_view text, std::vector<ParagraphSpan>& paragraphs) {
  paragraphs.clear();
  bool open = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (IsBlankLine(text.substr(at, end - at))) {
      open = false;
    } else if (open) {
      paragraphs.back().end = end;
    } else {
      paragraphs.push_back({at, end});
      open = true;
    }
    at = end + 1;
  }
}

}  // namespace tarsel
