#pragma once

#include <string>
#include <vector>

#include "common/file_descriptor.h"
#include "lexicon/binary_lexicon_file.h"
#include "lexicon/lexicon.h"

namespace tarsel {

// The lexicon the command uses: a file that begins with the binary lexicon magic is mapped
// and looked up in place (loading costs the same whatever its size); any other file is
// read as a text lexicon.
class BinaryLexicon : public Lexicon {
 public:
  // Records `tagset` (the decoder's, which must outlive this) and loads `path`.
  BinaryLexicon(const std::string& path, const Symbols* tagset);

  bool Load(const std::string& path);

  bool GetTagsForWord(const std::string& word, std::vector<int>& tags) const override;
  // Binary lexicons have no word ids: calling this on one is a programming error, and aborts.
  bool GetTagsForWord(int wordId, std::vector<int>& tags) const override;

  bool binary = false;
  FileDescriptor fd;
  Mapping mapping;
  BinaryLexiconHeader header{};
  const unsigned char* slotTable = nullptr;
};

}  // namespace tarsel
