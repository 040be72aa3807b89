#include "tagging/stream_tagger.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>
#include <string_view>

#include "common/messages.h"
#include "decoding/confidence.h"
#include "lexicon/lexicon.h"
#include "tagging/tagging_threads.h"
#include "tagging/unit_tagger.h"

namespace tarsel {

namespace {


// One worker in the reading thread, no thread started: each unit tagged and written as it is
// read, its messages written as they are said, the output flushed before
// each read that may wait, so that a peer sending one sentence gets its tags.
class InlineTagging final : public UnitConsumer, public MessageSink {
 public:
  InlineTagging(const Decoder& decoder, const Lexicon* lexicon, const TagOptions& options,
                OutputBuffer& output, std::ostream& messages, LineWatcher* watcher)
      : output_(output),
        messages_(messages),
        tagger_(decoder, lexicon, options, output, *this, watcher) {}

  bool Open() const override { return output_.Error() == 0; }
  void BeforeRead() override { output_.Flush(); }
  // A sentence the decoder gives up on has its untagged line and its message; the rest is
  // tagged, and the status tells that not all of it was.
  bool Take(const InputUnit& unit) override {
    if (!tagger_.Tag(unit)) status_ = 1;
    return true;
  }
  void Say(std::string_view text) override {
    messages_.write(text.data(), static_cast<std::streamsize>(text.size()));
    messages_.flush();
  }
  int ExitStatus() const { return status_; }

 private:
  OutputBuffer& output_;
  std::ostream& messages_;
  UnitTagger tagger_;
  int status_ = 0;
};

}  // namespace

bool StreamTagger::Reported(const Status& status) {
  if (!status.Text().empty()) messages_ << status.Text() << std::flush;
  return status.Ok();
}

bool StreamTagger::Load(const std::string& modelPath, const std::string& lexiconPath,
                        const TagOptions& options) {
  modelPath_ = modelPath;
  lexiconPath_ = lexiconPath;
  stage_ = Stage::kLoadingModel;
  decoder_ = std::make_unique<Decoder>();
  if (!Reported(decoder_->Load(modelPath))) return false;
  if (decoder_->TaggingModel().LabelCount() == 0) {
    messages_ << "ERROR: model \"" << modelPath << "\" has no labels\n";
    return false;
  }
  if (options.Confident() && !Reported(ConfidentDecoder(*decoder_).UsableCostFactor(modelPath))) {
    return false;
  }
  if (!lexiconPath.empty()) {
    stage_ = Stage::kLoadingLexicon;
    if (!Reported(Lexicon::Load(lexiconPath, decoder_->Tagset(), lexicon_))) return false;
  }
  return true;
}

int StreamTagger::Run(const TagOptions& options, int input, OutputBuffer& output,
                      size_t threads, LineWatcher* watcher) {
  stage_ = Stage::kTagging;
  InputReader reader(options, watcher);
  return threads <= 1
             ? RunInline(reader, options, input, output, watcher)
             : RunThreaded(reader, options, input, output, std::min(threads, kMaxThreads), watcher);
}

int StreamTagger::RunInline(InputReader& reader, const TagOptions& options, int input,
                            OutputBuffer& output, LineWatcher* watcher) {
  InlineTagging tagging(*decoder_, lexicon_.get(), options, output, messages_, watcher);
  InputEnd end;
  try {
    end = reader.Read(input, tagging);
  } catch (const std::bad_alloc&) {
    lineNumber_ = reader.OutOfMemoryLine();
    throw;
  }
  lineNumber_ = reader.LinesRead();
  return Finish(end, output, tagging.ExitStatus());
}

int StreamTagger::RunThreaded(InputReader& reader, const TagOptions& options, int input,
                              OutputBuffer& output, size_t threads, LineWatcher* watcher) {
  TaggingThreads tagging(*decoder_, lexicon_.get(), options, output, messages_, input, threads,
                         watcher);
  if (!tagging.Start()) return Finish(InputEnd(), output, 1);
  InputEnd end;
  bool readerRanOut = false;
  try {
    end = reader.Read(input, tagging);
  } catch (const std::bad_alloc&) {
    // As one thread: the units before are tagged and written, then the message.
    readerRanOut = true;
  }
  tagging.Finish();
  if (tagging.RanOutOfMemory() || readerRanOut) {
    lineNumber_ = tagging.RanOutOfMemory() ? tagging.OutOfMemoryLine() : reader.OutOfMemoryLine();
    throw std::bad_alloc();
  }
  lineNumber_ = reader.LinesRead();
  return Finish(end, output, tagging.ExitStatus());
}

int StreamTagger::Finish(const InputEnd& end, OutputBuffer& output, int status) {
  if (end.readError != 0) {
    messages_ << "ERROR: could not read standard input: " << std::strerror(end.readError)
               << "\n";
    status = 1;
  }
  if (!output.Flush()) {
    messages_ << "ERROR: could not write standard output: "
                  << std::strerror(output.Error()) << "\n";
    status = 1;
  }
  // After the sentences before it are out.
  if (!end.malformed.empty()) {
    messages_ << "ERROR: malformed CoNLL-U at " << end.malformed << "\n";
    status = 1;
  }
  return status;
}

std::string StreamTagger::OutOfMemoryMessage() const {
  std::string message = "ERROR: out of memory";
  switch (stage_) {
    case Stage::kStarting:
      break;
    case Stage::kLoadingModel:
      message += " while loading crf model \"" + modelPath_ + "\"";
      break;
    case Stage::kLoadingLexicon:
      message += " while loading crf lexicon \"" + lexiconPath_ + "\"";
      break;
    case Stage::kTagging:
      // Line 0: the threads and writers that tagging needs did not fit, before any line.
      message += lineNumber_ == 0
                     ? std::string(" while setting up to tag standard input")
                     : " while tagging line " + std::to_string(lineNumber_) + " of standard input";
      break;
  }
  return message;
}

}  // namespace tarsel
