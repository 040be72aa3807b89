#pragma once

#include <fstream>
#include <optional>
#include <string>

#include "corpus/corpus_reader.h"

namespace tarsel::corpus {

// A corpus file read sentence by sentence, with the number of the line each sentence ends on.
class CorpusFile {
 public:
  // False after one message on standard error when the file cannot be opened or is a folder.
  bool Open(const std::string& path, CorpusFormat format, TagColumn column = TagColumn::kUpos);
  // As CorpusReader::next() and CorpusReader::line().
  CorpusReader::Result Next(TaggedSentence& sentence) { return reader_->Next(sentence); }
  size_t Line() const { return reader_->Line(); }
  const std::string& Error() const { return reader_->Error(); }
  const std::string& Path() const { return reader_->Name(); }

 private:
  std::ifstream file_;
  std::optional<CorpusReader> reader_;
};

}  // namespace tarsel::corpus
