#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/input_sniffer.h"
#include "common/line_reader.h"
#include "common/status.h"
#include "tagging/conllu.h"
#include "tagging/line_watcher.h"
#include "tagging/sentence_writer.h"

namespace tarsel {

// What the tagger tags as one: a line of tokens, a line of raw text (a paragraph, cut into
// sentences when tagged), or a CoNLL-U sentence with its comments and its blank line.
struct InputUnit {
  std::string_view text;  // without the line's "\n"; a CoNLL-U sentence as read, "\n"s kept
  size_t firstLine = 0;   // input line numbers, from 1
  size_t lastLine = 0;
  // The input sniffer's warnings about the line, each ending in "\n", said before it is
  // tagged.
  std::string_view notes;
};

// Where the reader's units go: tagged at once in the reading thread, or batched for tagging
// threads. Either writes them, their messages and the flushes before waits in input order.
class UnitConsumer {
 public:
  // Whether to read on: false once output has failed.
  virtual bool Open() const = 0;
  // The reader is about to read, and may wait for input.
  virtual void BeforeRead() = 0;
  // The next unit, whose text lasts until the call returns; false when no more are taken.
  virtual bool Take(const InputUnit& unit) = 0;

 protected:
  ~UnitConsumer() = default;
};

// How the input ended, for the caller to report after the output is flushed.
struct InputEnd {
  int readError = 0;      // the errno value of a failed read
  std::string malformed;  // a malformed CoNLL-U line stopped the input: "line N of ...: why"
};

// The tagger's one reader: reads a descriptor's lines, counts them, tells the watcher of
// each, sniffs them (lines of tokens only) and cuts the input into units (CoNLL-U into
// sentences, checking each line as it comes), handing each to a consumer in input order.
class InputReader {
 public:
  InputReader(const TagOptions& options, LineWatcher* watcher)
      : conllu_(options.ConlluInput()), sniff_(!options.raw && !conllu_), watcher_(watcher) {}

  // Reads `input` to its end, to a malformed CoNLL-U line, or until the consumer takes no
  // more. Memory that runs out (here or in the consumer) propagates: OutOfMemoryLine() then
  // names the line being read or tagged.
  InputEnd Read(int input, UnitConsumer& consumer);
  size_t OutOfMemoryLine() const { return outOfMemoryLine_; }
  size_t LinesRead() const { return lines_; }

 private:
  void ReadLines(LineReader& reader, UnitConsumer& consumer);
  void ReadConllu(LineReader& reader, UnitConsumer& consumer, InputEnd& end);
  // The next line into `line_`, counted.
  bool Next(LineReader& reader);

  const bool conllu_;
  const bool sniff_;  // raw text has no tokens for a carriage return or a tag to stay in
  LineWatcher* const watcher_;
  InputSniffer sniffer_;
  Status notes_;  // the sniffer's last warnings
  std::string_view line_;
  size_t lines_ = 0;  // lines read
  bool reading_ = false;  // inside the line reader: memory runs out on the line after
  size_t outOfMemoryLine_ = 0;
};

}  // namespace tarsel
