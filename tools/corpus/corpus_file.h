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
  bool open(const std::string& path, CorpusFormat format, TagColumn column = TagColumn::kUpos);
  // As CorpusReader::next() and CorpusReader::line().
  CorpusReader::Result next(TaggedSentence& sentence) { return reader_->next(sentence); }
  size_t line() const { return reader_->line(); }
  const std::string& error() const { return reader_->error(); }
  const std::string& path() const { return reader_->name(); }

 private:
  std::ifstream file_;
  std::optional<CorpusReader> reader_;
};

}  // namespace tarsel::corpus
