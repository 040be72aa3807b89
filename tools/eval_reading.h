#pragma once

#include <cstddef>
#include <fstream>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

#include "train/corpus_reader.h"

namespace tarsel::tools {

// Passes a stream's bytes through one at a time and counts the lines handed out, so that a
// CorpusReader's caller knows which line each sentence ended on (the reader keeps that to
// itself). Unbuffered on purpose: a buffer would count bytes the reader has not asked for.
class LineCountingBuffer : public std::streambuf {
 public:
  explicit LineCountingBuffer(std::streambuf* source) : source_(source) {}
  // Lines started so far: a last line without "\n" counts once its first byte is read.
  size_t linesStarted() const { return newlines_ + (midLine_ ? 1 : 0); }

 protected:
  int_type underflow() override { return source_->sgetc(); }
  int_type uflow() override {
    const int_type c = source_->sbumpc();
    if (c == traits_type::eof()) return c;
    if (traits_type::to_char_type(c) == '\n') {
      ++newlines_;
      midLine_ = false;
    } else {
      midLine_ = true;
    }
    return c;
  }

 private:
  std::streambuf* source_;
  size_t newlines_ = 0;
  bool midLine_ = false;
};

// A corpus file read sentence by sentence with the trainer's reader, each sentence with the
// number of the line it ends on.
class CountedCorpus {
 public:
  // False after one message on standard error when the file cannot be opened.
  bool open(const std::string& path, train::CorpusFormat format);
  // As CorpusReader::next(); `line()` is then the last line the sentence took (for CoNLL-U,
  // the blank line after it, or its last line at the end of the file).
  train::CorpusReader::Result next(train::TaggedSentence& sentence) {
    return reader_->next(sentence);
  }
  size_t line() const { return counter_->linesStarted(); }
  const std::string& error() const { return reader_->error(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<std::filebuf> file_;
  std::unique_ptr<LineCountingBuffer> counter_;
  std::unique_ptr<std::istream> stream_;
  std::unique_ptr<train::CorpusReader> reader_;
};

}  // namespace tarsel::tools
