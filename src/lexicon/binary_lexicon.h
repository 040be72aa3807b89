#pragma once

#include <string>
#include <vector>

#include "common/file_descriptor.h"
#include "common/file_trailer.h"
#include "common/probe_runs.h"
#include "lexicon/binary_lexicon_file.h"
#include "lexicon/lexicon.h"

namespace tarsel {

// The lexicon the command uses: a file that begins with the binary lexicon magic is mapped
// and looked up in place (loading costs the same whatever its size); any other file is
// read as a text lexicon.
class BinaryLexicon : public Lexicon {
 public:
  // Records `tagset` (the decoder's, which must outlive this) and loads `path`. Without a
  // tag set (null) a binary lexicon is read as it stands, checked against no model.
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
  // What a binary lexicon's file ends with, and the runs of full slots of its table, as the
  // load found them. A valid trailer's label check must be the tag set's, or the load fails
  // ("was compiled for another model"); a table without an empty slot, or with a run longer
  // than kLongProbeRun, loads after one warning.
  FileTrailer trailer;
  ProbeRuns probeRuns;
};

}  // namespace tarsel
