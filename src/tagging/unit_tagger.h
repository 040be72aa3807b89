#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_buffer.h"
#include "decoding/confidence.h"
#include "decoding/decoder.h"
#include "lexicon/lexicon.h"
#include "tagging/conllu.h"
#include "tagging/input_reader.h"
#include "tagging/line_watcher.h"
#include "tagging/raw_writer.h"
#include "tagging/sentence_writer.h"
#include "tokenizer/tokenizer.h"

namespace tarsel {

// Where a UnitTagger's messages go, each said at its place among the lines it writes: to
// standard error at once, or kept with a thread's batch until the batch is written.
class MessageSink {
 public:
  virtual void Say(std::string_view text) = 0;

 protected:
  ~MessageSink() = default;
};

// The tagging worker: tags a unit of input and writes it, with the writers of the options'
// format, to one output; a sentence the decoder gives up on is written untagged (an empty
// line, "_" in CoNLL-U, null tags in JSON) after the decoder's message. What it tags with is
// kept across units, so that tagging stops allocating once it has seen a long one. One
// thread uses it; threads may share the decoder and the lexicon, which are only read.
class UnitTagger {
 public:
  // `watcher`, when given, is told of raw text's sentences as they are tagged.
  UnitTagger(const Decoder& decoder, const Lexicon* lexicon, const TagOptions& options,
             OutputBuffer& output, MessageSink& messages, LineWatcher* watcher = nullptr);
  UnitTagger(const UnitTagger&) = delete;
  UnitTagger& operator=(const UnitTagger&) = delete;

  // Says the unit's notes, then tags and writes it; false when a sentence was left untagged.
  bool Tag(const InputUnit& unit);

 private:
  bool TagLine(std::string_view line, size_t lineNumber);
  bool TagConlluSentence(std::string_view sentence, size_t lineNumber);
  bool TagParagraph(const InputUnit& unit);
  // Tags tokens_, a sentence that begins on input line `lineNumber`, into labels_ (scored_
  // when the options ask for probabilities): the one call of the decoder, whose messages
  // are said here. False when it gives up.
  bool Decode(size_t lineNumber);
  void Say(std::string_view text);

  const Decoder& decoder_;
  const ConfidentDecoder confident_;
  const Lexicon* lexicon_;
  const TagOptions& options_;
  SentenceWriter writer_;
  RawWriter rawWriter_;
  MessageSink& messages_;
  LineWatcher* const watcher_;

  DecoderState decoding_;
  ConfidenceState confidence_;
  std::vector<int> labels_;
  ScoredTags scored_;
  std::vector<std::string_view> tokens_;
  std::vector<ConlluWord> words_;  // CoNLL-U: where each token's line is filled in
  std::vector<double> chosen_;     // CoNLL-U with -v: each token's label's marginal
  Tokenizer tokenizer_{Tokenizer::Convention::kUd};  // raw text: cuts each line
};

}  // namespace tarsel
