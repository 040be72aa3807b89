#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "decoding/symbols.h"

namespace tarsel {

// Which tags a word may take, as tag ids of the decoder's tag set (label index + 1; 0 is
// "<eps>"). The base class is the text lexicon: lines of a word, a tab and tab-separated
// tag names. Lookups replace the caller's list; a word the lexicon does not hold gets the
// list of every tag.
class Lexicon {
 public:
  Lexicon();
  virtual ~Lexicon() = default;
  Lexicon(const Lexicon&) = delete;
  Lexicon& operator=(const Lexicon&) = delete;

  // Reads a text lexicon, resolving tag names through `tagset`, which must be set.
  bool Load(const std::string& path);

  virtual bool GetTagsForWord(const std::string& word, std::vector<int>& tags) const;
  virtual bool GetTagsForWord(int wordId, std::vector<int>& tags) const;

  bool loaded = false;
  Symbols words;
  const Symbols* tagset = nullptr;
  // 0: the "<eps>" list; 1: every tag (unknown words); 2 and up: one per distinct tag part.
  std::vector<std::vector<int>> tagLists;
  std::unordered_map<int, int> wordTagList;
};

}  // namespace tarsel
