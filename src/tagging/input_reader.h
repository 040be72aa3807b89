#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/input_sniffer.h"
#include "common/line_reader.h"
#include "common/status.h"
#include "tagging/conllu.h"
#include "tagging/line_watcher.h"
#include "tagging/raw_writer.h"
#include "tagging/sentence_writer.h"

namespace tarsel {

// What the tagger tags as one: a line of tokens, a paragraph of raw text (its lines, cut into
// sentences when tagged), or a CoNLL-U sentence with its comments and its blank line.
struct InputUnit {
  // Without the last line's "\n"; a paragraph's and a CoNLL-U sentence's inner "\n"s kept.
  std::string_view text;
  size_t firstLine = 0;  // input line numbers, from 1
  size_t lastLine = 0;
  TextOffset start;  // raw text: where `text` starts in the input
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

// Raw text's paragraphs are cut at the first line end past this size, so that a text
// without blank lines is not held whole.
constexpr size_t kMaxParagraphBytes = size_t{1} << 20;

// The tagger's one reader: reads a descriptor's lines, counts them, tells the watcher of
// each, sniffs them (lines of tokens only) and cuts the input into units (CoNLL-U into
// sentences, checking each line as it comes; raw text into paragraphs, or lines with
// `--paragraph line`), handing each to a consumer in input order.
class InputReader {
 public:
  InputReader(const TagOptions& options, LineWatcher* watcher)
      : conllu_(options.ConlluInput()), sniff_(!options.raw && !conllu_),
        paragraphs_(options.raw && !options.lineParagraphs),
        codePoints_(options.raw && options.format == TagFormat::kJson), watcher_(watcher) {}

  // Reads `input` to its end, to a malformed CoNLL-U line, or until the consumer takes no
  // more. Memory that runs out (here or in the consumer) propagates: OutOfMemoryLine() then
  // names the line being read or tagged.
  InputEnd Read(int input, UnitConsumer& consumer);
  size_t OutOfMemoryLine() const { return outOfMemoryLine_; }
  size_t LinesRead() const { return lines_; }

 private:
  void ReadLines(LineReader& reader, UnitConsumer& consumer);
  void ReadParagraphs(LineReader& reader, UnitConsumer& consumer);
  // Moves `at_` past line_ and its line feed.
  void Advance(const LineReader& reader);
  // Tells the watcher of raw text's bytes up to `at_`.
  void WatchText();
  void ReadConllu(LineReader& reader, UnitConsumer& consumer, InputEnd& end);
  // The next line into `line_`, counted.
  bool Next(LineReader& reader);

  const bool conllu_;
  const bool sniff_;  // raw text has no tokens for a carriage return or a tag to stay in
  const bool paragraphs_;
  const bool codePoints_;  // whether offsets count code points too (JSON gives them)
  LineWatcher* const watcher_;
  TextOffset at_;  // where the next line starts
  size_t watched_ = 0;  // raw text: the bytes the watcher was told of
  std::string paragraph_;
  InputSniffer sniffer_;
  Status notes_;  // the sniffer's last warnings
  std::string_view line_;
  size_t lines_ = 0;  // lines read
  bool reading_ = false;  // inside the line reader: memory runs out on the line after
  size_t taking_ = 0;     // the last line of the paragraph being taken, if one is
  size_t outOfMemoryLine_ = 0;
};

}  // namespace tarsel
