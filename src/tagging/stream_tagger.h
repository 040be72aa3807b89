#pragma once

#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "common/output_buffer.h"
#include "decoding/decoder.h"
#include "lexicon/lexicon.h"
#include "tagging/input_reader.h"
#include "tagging/line_watcher.h"
#include "tagging/sentence_writer.h"

namespace tarsel {

// The tagging commands' whole job: loads a model and a lexicon, then tags a descriptor's
// lines (one tokenized sentence each) to an output buffer. `rer_udarod` runs it with the
// default options; `rer_udarod-tool tag` with its own.
class StreamTagger {
 public:
  // What the tagger is doing, for the out-of-memory message.
  enum class Stage { kStarting, kLoadingModel, kLoadingLexicon, kTagging };

  // Messages go to `messages`: standard error for the commands.
  explicit StreamTagger(std::ostream& messages = std::cerr) : messages_(messages) {}

  // Loads the model and, unless `lexiconPath` is empty, the lexicon; false after the loader's
  // message on the messages' stream. `options` asks for probabilities when it is confident().
  bool Load(const std::string& modelPath, const std::string& lexiconPath,
            const TagOptions& options);

  // The most threads Run tags with.
  static constexpr size_t kMaxThreads = 256;

  // Tags the lines of `input` (with TagFormat::kConllu, its CoNLL-U sentences) to `output`,
  // flushed before each wait for input. Returns the exit status: 0, or 1 when a sentence was
  // left untagged (its line written empty, its message on standard error), reading or
  // writing failed or a CoNLL-U line was malformed. With `threads` above 1 (at most
  // kMaxThreads), that many threads tag batches of lines while this one reads; output,
  // messages, flushes before waits and status are those of one thread, byte for byte.
  // `watcher`, when given, is told of each line read.
  int Run(const TagOptions& options, int input, OutputBuffer& output, size_t threads = 1,
          LineWatcher* watcher = nullptr);

  // The loaded model's labels.
  const std::vector<std::string>& Labels() const { return decoder_->TaggingModel().Labels(); }

  // "ERROR: out of memory" and what the tagger was doing, as one line.
  std::string OutOfMemoryMessage() const;

 private:
  // The reader feeding one worker in this thread, or `threads` tagging threads.
  int RunInline(InputReader& reader, const TagOptions& options, int input,
                OutputBuffer& output, LineWatcher* watcher);
  int RunThreaded(InputReader& reader, const TagOptions& options, int input,
                  OutputBuffer& output, size_t threads, LineWatcher* watcher);
  // Reports a read error, flushes, then reports a malformed CoNLL-U line; the exit status.
  int Finish(const InputEnd& end, OutputBuffer& output, int status);
  // Writes what `status` says to the messages' stream; whether it succeeded.
  bool Reported(const Status& status);

  std::ostream& messages_;
  Stage stage_ = Stage::kStarting;
  size_t lineNumber_ = 0;
  std::string modelPath_;
  std::string lexiconPath_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<Lexicon> lexicon_;
};

}  // namespace tarsel
