#include "tagging/stream_tagger.h"

#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/input_sniffer.h"
#include "common/line_reader.h"
#include "common/messages.h"
#include "common/tokenize.h"
#include "decoding/confidence.h"
#include "lexicon/binary_lexicon.h"
#include "tagging/conllu.h"
#include "tagging/raw_writer.h"

namespace tarsel {

namespace {

// What one thread tags with, kept across sentences, so that tagging stops allocating once it
// has seen a long one.
struct Scratch {
  DecoderState decoding;
  ConfidenceState confidence;
  std::vector<int> labels;
  ScoredTags scored;
  std::vector<std::string_view> tokens;
  std::vector<ConlluWord> words;  // CoNLL-U: where each token's line is filled in
  std::vector<double> chosen;     // CoNLL-U with -v: each token's label's marginal
  Tokenizer tokenizer{Tokenizer::Convention::kUd};  // raw text: cuts each line
};

// The writers of one thread: tagged sentences, and raw text's sentences with their tags.
struct Writers {
  SentenceWriter& tagged;
  RawWriter& raw;
};

RawWriter::Format RawFormat(TagFormat format) {
  switch (format) {
    case TagFormat::kConllu:
      return RawWriter::Format::kConllu;
    case TagFormat::kJson:
      return RawWriter::Format::kJson;
    default:
      return RawWriter::Format::kText;
  }
}

// Writes what `status` says where messages go; whether it succeeded.
bool Reported(const Status& status) {
  if (!status.Text().empty()) ErrorStream() << status.Text();
  return status.Ok();
}

// Tags one line and writes it: its tags, or for a sentence the decoder gives up on its
// empty line (the message is the decoder's). False for the latter.
bool TagLine(const Decoder& decoder, const ConfidentDecoder& confident, const Lexicon* lexicon,
             const TagOptions& options, std::string_view line, size_t lineNumber,
             SentenceWriter& writer, Scratch& s) {
  Tokenize(line, s.tokens, " ");
  bool tagged = false;
  if (!Reported(decoder.backPointersFit(s.tokens.size(), lineNumber))) {
    tagged = false;
  } else if (!options.confident()) {
    tagged = Reported(decoder.decodeTokens(s.tokens, lexicon, s.labels, s.decoding));
    if (tagged) writer.Write(s.tokens, s.labels);
  } else {
    tagged = Reported(confident.Tag(s.tokens, lexicon, options.verbose > 0, options.best,
                                    s.scored, s.decoding, s.confidence, lineNumber));
    if (tagged) writer.Write(s.tokens, s.scored);
  }
  if (!tagged) writer.WriteFailed(s.tokens);
  return tagged;
}

// Tags one CoNLL-U sentence and writes it, its column "_" where the decoder gives up. False
// for the latter.
bool TagSentence(const Decoder& decoder, const ConfidentDecoder& confident,
                 const Lexicon* lexicon, const TagOptions& options, std::string_view sentence,
                 size_t lineNumber, SentenceWriter& writer, Scratch& s) {
  ConlluWords(sentence, options.column, s.tokens, s.words);
  bool tagged = true;
  const int* labels = nullptr;
  const double* marginals = nullptr;
  if (s.tokens.empty()) {
    // Comments and blank lines alone are written as they are.
  } else if (!Reported(decoder.backPointersFit(s.tokens.size(), lineNumber))) {
    tagged = false;
  } else if (!options.confident()) {
    tagged = Reported(decoder.decodeTokens(s.tokens, lexicon, s.labels, s.decoding));
    labels = s.labels.data();
  } else {
    tagged = Reported(confident.Tag(s.tokens, lexicon, options.verbose > 0, options.best,
                                    s.scored, s.decoding, s.confidence, lineNumber));
    const size_t count = decoder.TaggingModel().LabelCount();
    s.chosen.resize(s.tokens.size());
    for (size_t i = 0; tagged && i < s.tokens.size(); ++i) {
      s.chosen[i] = s.scored.marginals[i * count + static_cast<size_t>(s.scored.labels[i])];
    }
    labels = s.scored.labels.data();
    marginals = s.chosen.data();
  }
  if (!tagged) {
    labels = nullptr;
    marginals = nullptr;
  }
  writer.WriteConllu(sentence, s.words, labels, marginals);
  return tagged;
}

// Cuts a line of raw text into sentences and tags each. False when the decoder gave up on
// one (written without its tags, and its message given).
bool TagRawLine(const Decoder& decoder, const ConfidentDecoder& confident,
                const Lexicon* lexicon, const TagOptions& options, std::string_view line,
                size_t lineNumber, Writers& writers, Scratch& s) {
  if (s.tokenizer.convention() != options.tokenizer) s.tokenizer = Tokenizer(options.tokenizer);
  s.tokenizer.Tokenize(line);
  const auto& words = s.tokenizer.words();
  const bool plain = options.format != TagFormat::kCrfpp && !options.confident();
  bool all = true;
  for (size_t k = 0; k < s.tokenizer.sentences().size(); ++k) {
    const Tokenizer::Sentence& sentence = s.tokenizer.sentences()[k];
    const auto& first = s.tokenizer.tokens()[sentence.firstToken];
    const auto& last = s.tokenizer.tokens()[sentence.firstToken + sentence.tokenCount - 1];
    s.tokens.clear();
    for (size_t w = first.firstWord; w < last.firstWord + last.wordCount; ++w) {
      s.tokens.push_back(line.substr(words[w].begin, words[w].end - words[w].begin));
    }
    bool tagged = false;
    if (!Reported(decoder.backPointersFit(s.tokens.size(), lineNumber))) {
      tagged = false;
    } else if (!options.confident()) {
      tagged = Reported(decoder.decodeTokens(s.tokens, lexicon, s.labels, s.decoding));
      if (tagged && !plain) writers.tagged.Write(s.tokens, s.labels);
    } else {
      tagged = Reported(confident.Tag(s.tokens, lexicon, options.verbose > 0, options.best,
                                      s.scored, s.decoding, s.confidence, lineNumber));
      if (tagged) writers.tagged.Write(s.tokens, s.scored);
    }
    if (plain && (tagged || options.format != TagFormat::kText)) {
      writers.raw.Write(line, lineNumber, s.tokenizer, k, tagged ? s.labels.data() : nullptr);
    } else if (!tagged) {
      writers.tagged.WriteFailed(s.tokens);
    }
    all = all && tagged;
  }
  return all;
}

// Tags one unit of input: a line, a line of raw text, or a CoNLL-U sentence.
bool TagUnit(const Decoder& decoder, const ConfidentDecoder& confident, const Lexicon* lexicon,
             const TagOptions& options, std::string_view unit, size_t lineNumber,
             Writers& writers, Scratch& s) {
  if (options.raw) {
    return TagRawLine(decoder, confident, lexicon, options, unit, lineNumber, writers, s);
  }
  return options.conlluInput()
             ? TagSentence(decoder, confident, lexicon, options, unit, lineNumber,
                           writers.tagged, s)
             : TagLine(decoder, confident, lexicon, options, unit, lineNumber, writers.tagged, s);
}

// Appends what a stream is given to a string: a thread's messages, kept with its batch until
// the batch is written. Messages are rare, so a character at a time is fast enough.
class StringSink : public std::streambuf {
 public:
  explicit StringSink(std::string& text) : text_(text) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      text_.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::string& text_;
};

// A batch's input is at most this many bytes (fewer when each token's output is large), so
// that threads share the work evenly to the end; and at most this many lines.
constexpr size_t kBatchBytes = 32 << 10;
constexpr size_t kBatchLines = 4096;
// Batches in flight per thread: room for the others to go on while one tags a long line.
constexpr size_t kBatchesPerThread = 4;

// Empties a batch's string; one that a long line made large is let go, so that the memory
// of the batches follows what they hold now.
void ClearKeepingLittle(std::string& text) {
  constexpr size_t kKept = 4 << 20;
  if (text.capacity() > kKept) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

// Lines read in order, tagged by one thread, written in their turn.
struct Batch {
  // From the reader.
  size_t firstLine = 0;      // its first line's number, from 1
  size_t lineCount = 0;      // the lines it holds
  std::string text;          // the units, one after the other: lines, or CoNLL-U sentences
  std::vector<size_t> ends;  // where each ends in `text`
  std::vector<size_t> sentenceLines;  // CoNLL-U: each sentence's first line's number
  struct Note {              // the input sniffer's warning about a line
    size_t line;             // its index in the batch
    std::string text;
  };
  std::vector<Note> notes;
  // From the tagging thread.
  std::string output;
  std::string messages;  // the notes and the decoder's messages, in the order of the lines
  struct Said {            // a line with messages
    size_t outputBefore;  // the end of the lines before it in `output`
    size_t messagesEnd;   // the end of its messages
  };
  std::vector<Said> said;
  struct OutOfMemory {  // where memory ran out: the line's messages are written, not its output
    bool ran = false;
    size_t line = 0;
    size_t outputBefore = 0;
    size_t messagesEnd = 0;
  } outOfMemory;
  bool failed = false;  // some sentence was left untagged
  bool done = false;
  // The number of unit k's first line.
  size_t lineOf(size_t k) const {
    return sentenceLines.empty() ? firstLine + k : sentenceLines[k];
  }
};

// The input sniffer's warnings, each kept in the batch of the line it is about, before it.
class LineNotes {
 public:
  LineNotes() : sink_(note_), stream_(&sink_) {}
  // Looks at input line `number`, the next one of `batch`.
  void Look(std::string_view line, size_t number, Batch& batch) {
    {
      const MessageCapture capture(stream_);
      sniffer_.Look(line, number);
    }
    if (!note_.empty()) {
      batch.notes.push_back({batch.ends.size(), note_});
      note_.clear();
    }
  }

 private:
  std::string note_;
  StringSink sink_;
  std::ostream stream_;
  InputSniffer sniffer_;
};

// A tagging thread's own: its states and writer, and the strings its batch's lines and
// messages go into, swapped with the batch's once it is tagged.
struct Worker {
  Worker(const TagOptions& options, const std::vector<std::string>& labels)
      : out(produced),
        writer(options, labels, out),
        rawWriter(RawFormat(options.format), options.column, &labels, out),
        writers{writer, rawWriter},
        sink(messages),
        stream(&sink) {
    // A message that runs out of memory fails its line, as the tagging would.
    stream.exceptions(std::ios::badbit);
  }
  std::string produced;
  OutputBuffer out;
  SentenceWriter writer;
  RawWriter rawWriter;
  Writers writers;
  std::string messages;
  StringSink sink;
  std::ostream stream;
  Scratch scratch;
};

// One reader, the calling thread, cuts the input into batches of lines; the tagging threads
// take them in order, and whichever finishes the batch whose turn it is writes it and the
// finished ones after it. Each batch carries its lines' messages, written just before the
// first output that follows them, so that standard error and the exit status are one
// thread's. When the reader would wait for input it sends its batch at once and asks for a
// flush as soon as every line read so far is written.
class Pipeline {
 public:
  Pipeline(const Decoder& decoder, const Lexicon* lexicon, const TagOptions& options,
           OutputBuffer& output, size_t threads)
      : decoder_(decoder),
        confident_(decoder),
        lexicon_(lexicon),
        options_(options),
        output_(output),
        messages_(ErrorStream()),
        threads_(threads),
        batchBytes_(BatchBytes(options, decoder.TaggingModel().LabelCount())) {
    slots_.resize(threads * kBatchesPerThread);
    for (auto& slot : slots_) slot = std::make_unique<Batch>();
  }

  // Reads `input` to its end, tagging and writing as it goes; returns the status of the
  // sentences (the caller reports read and write errors). Throws std::bad_alloc, after
  // every line before it is written, when memory ran out: outOfMemoryLine() tells where.
  // A malformed CoNLL-U line stops the reading: the sentences before it are written and
  // `malformed` says why.
  int Run(int input, size_t& lines, int& readError, std::string& malformed,
          LineWatcher* watcher);
  size_t outOfMemoryLine() const { return outOfMemoryLine_; }

 private:
  static size_t BatchBytes(const TagOptions& options, size_t labels) {
    size_t expansion = std::max<size_t>(options.best, 1);
    if (options.verbose >= 2) expansion *= std::max<size_t>(labels, 1);
    return std::max<size_t>(kBatchBytes / expansion, 1);
  }
  Batch& slot(size_t sequence) { return *slots_[sequence % slots_.size()]; }

  // Starts the tagging threads; false, after its message, when they cannot all be started
  // (those that were have ended). Memory that runs out throws, as anywhere.
  bool Start(std::vector<std::thread>& workers);
  // The reader's side.
  Batch* Acquire(size_t firstLine);
  void Dispatch(Batch*& batch);
  void RequestFlush();
  void Finish();
  // The tagging threads' side.
  void Work();
  void Tag(Batch& batch, Worker& worker);
  void Commit(Batch& batch);
  // With the lock held and `committing_` set: writes the batches whose turn has come and
  // flushes when asked; clears `committing_`.
  void Drain(std::unique_lock<std::mutex>& lock);
  // Writes a batch; false when writing must stop.
  bool Write(const Batch& batch);
  void StopForMemory(size_t line);

  const Decoder& decoder_;
  const ConfidentDecoder confident_;
  const Lexicon* lexicon_;
  const TagOptions& options_;
  OutputBuffer& output_;     // written by the thread that is committing only
  std::ostream& messages_;   // where the calling thread's messages go
  const size_t threads_;
  const size_t batchBytes_;
  std::vector<std::unique_ptr<Batch>> slots_;  // batch n in slot n % size

  std::mutex mutex_;
  std::condition_variable workReady_;  // a batch to take, or the end
  std::condition_variable slotFree_;   // a batch written, or the end
  size_t dispatched_ = 0;              // batches the reader has handed over
  size_t taken_ = 0;                   // batches a thread has taken
  size_t written_ = 0;                 // batches written
  size_t flushAt_ = 0;                 // flush once this many are written
  bool flushWanted_ = false;
  bool committing_ = false;  // a thread is writing: the others leave their batches to it
  bool finished_ = false;    // the reader has handed over its last batch
  bool stopped_ = false;     // no more batches are written: output failed or memory ran out
  bool outOfMemory_ = false;
  size_t outOfMemoryLine_ = 0;
  size_t linesWritten_ = 0;
  int status_ = 0;
};

// Whether a read would return at once: data, the end of input or an error.
bool InputReady(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

int Pipeline::Run(int input, size_t& lines, int& readError, std::string& malformed,
                  LineWatcher* watcher) {
  std::vector<std::thread> workers;
  if (!Start(workers)) return 1;

  Batch* batch = nullptr;
  bool readerOutOfMemory = false;
  LineReader reader(input, [&] {
    if (InputReady(input)) return;
    if (batch != nullptr) Dispatch(batch);
    RequestFlush();
  });
  LineNotes notes;
  std::string_view line;
  const bool conllu = options_.conlluInput();
  // CoNLL-U: a sentence is gathered here and goes into a batch whole.
  ConlluBlocks sentences;
  bool ended = false;
  // Memory that runs out inside the reader runs out on the line it is reading, one past
  // those read.
  bool reading = false;
  try {
    while (!ended) {
      reading = true;
      const bool more = reader.Next(line);
      reading = false;
      if (!more) {
        ended = true;
        if (!conllu) break;
        const ConlluBlocks::Step last = sentences.Finish(lines);
        if (last == ConlluBlocks::Step::kError) malformed = sentences.error();
        if (last != ConlluBlocks::Step::kSentence) break;
      } else {
        ++lines;
        if (watcher != nullptr) watcher->Read(line);
      }
      if (conllu && !ended) {
        const ConlluBlocks::Step step = sentences.Add(line, reader.endedLine(), lines);
        if (step == ConlluBlocks::Step::kError) {
          malformed = sentences.error();
          break;
        }
        if (step == ConlluBlocks::Step::kMore) continue;
      }
      const size_t first = conllu ? sentences.firstLine() : lines;
      if (batch == nullptr && (batch = Acquire(first)) == nullptr) break;
      if (conllu) {
        batch->text.append(sentences.text());
        batch->sentenceLines.push_back(first);
        batch->lineCount += lines - first + 1;
        sentences.Clear();
      } else {
        // Raw text has no tokens for a carriage return or a tag to stay in.
        if (!options_.raw) notes.Look(line, lines, *batch);
        batch->text.append(line);
        ++batch->lineCount;
      }
      batch->ends.push_back(batch->text.size());
      if (batch->text.size() + batch->ends.size() >= batchBytes_ ||
          batch->ends.size() >= kBatchLines) {
        Dispatch(batch);
      }
    }
  } catch (const std::bad_alloc&) {
    // As one thread: the lines before are tagged and written, then the message.
    readerOutOfMemory = true;
  }
  if (batch != nullptr) Dispatch(batch);
  Finish();
  for (std::thread& worker : workers) worker.join();
  readError = reader.error();
  if (outOfMemory_) {
    throw std::bad_alloc();
  }
  if (readerOutOfMemory) {
    outOfMemoryLine_ = reading ? lines + 1 : lines;
    throw std::bad_alloc();
  }
  return status_;
}

bool Pipeline::Start(std::vector<std::thread>& workers) {
  try {
    for (size_t t = 0; t < threads_; ++t) workers.emplace_back([this] { Work(); });
    return true;
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
    try {
      throw;
    } catch (const std::system_error& e) {
      messages_ << "ERROR: could not start " << threads_ << " threads: " << e.what() << "\n";
      return false;
    }
  }
}

Batch* Pipeline::Acquire(size_t firstLine) {
  std::unique_lock<std::mutex> lock(mutex_);
  slotFree_.wait(lock, [&] { return stopped_ || dispatched_ < written_ + slots_.size(); });
  if (stopped_) return nullptr;
  Batch& batch = slot(dispatched_);
  batch.firstLine = firstLine;
  batch.lineCount = 0;
  ClearKeepingLittle(batch.text);
  batch.ends.clear();
  batch.sentenceLines.clear();
  batch.notes.clear();
  return &batch;
}

void Pipeline::Dispatch(Batch*& batch) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++dispatched_;
  }
  batch = nullptr;
  workReady_.notify_one();
}

void Pipeline::RequestFlush() {
  std::unique_lock<std::mutex> lock(mutex_);
  flushAt_ = dispatched_;
  flushWanted_ = true;
  if (committing_) return;  // the writing thread flushes when it gets there
  committing_ = true;
  Drain(lock);
}

void Pipeline::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_ = true;
  workReady_.notify_all();
  slotFree_.wait(lock, [&] { return stopped_ || written_ == dispatched_; });
}

void Pipeline::Work() {
  std::unique_ptr<Worker> worker;
  try {
    worker = std::make_unique<Worker>(options_, decoder_.TaggingModel().Labels());
  } catch (const std::bad_alloc&) {
    const std::lock_guard<std::mutex> lock(mutex_);
    StopForMemory(linesWritten_ + 1);
    return;
  }
  const MessageCapture capture(worker->stream);
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [&] { return stopped_ || finished_ || taken_ < dispatched_; });
      if (stopped_ || taken_ == dispatched_) return;
      batch = &slot(taken_++);
    }
    Tag(*batch, *worker);
    Commit(*batch);
  }
}

void Pipeline::Tag(Batch& batch, Worker& worker) {
  ClearKeepingLittle(worker.produced);
  ClearKeepingLittle(worker.messages);
  batch.said.clear();
  batch.failed = false;
  batch.outOfMemory = {};
  size_t begin = 0;
  size_t note = 0;
  for (size_t k = 0; k < batch.ends.size(); ++k) {
    const std::string_view line(batch.text.data() + begin, batch.ends[k] - begin);
    begin = batch.ends[k];
    const size_t outputBefore = worker.produced.size() + worker.out.pending();
    const size_t messagesBefore = worker.messages.size();
    try {
      for (; note < batch.notes.size() && batch.notes[note].line == k; ++note) {
        worker.messages += batch.notes[note].text;
      }
      if (!TagUnit(decoder_, confident_, lexicon_, options_, line, batch.lineOf(k),
                   worker.writers, worker.scratch)) {
        batch.failed = true;
      }
      if (worker.messages.size() != messagesBefore) {
        batch.said.push_back({outputBefore, worker.messages.size()});
      }
    } catch (const std::bad_alloc&) {
      batch.outOfMemory = {true, k, outputBefore, worker.messages.size()};
      break;
    }
  }
  try {
    worker.out.Flush();
  } catch (const std::bad_alloc&) {
    // The batch's last lines are not all in `produced`: none of it is written, and the
    // message names its first line.
    batch.said.clear();
    batch.outOfMemory = {true, 0, 0, 0};
  }
  batch.output.swap(worker.produced);
  batch.messages.swap(worker.messages);
}

void Pipeline::Commit(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  batch.done = true;
  if (committing_) return;
  committing_ = true;
  Drain(lock);
}

void Pipeline::Drain(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (!stopped_ && written_ < dispatched_ && slot(written_).done) {
      Batch& batch = slot(written_);
      lock.unlock();
      const bool more = Write(batch);
      lock.lock();
      batch.done = false;
      if (batch.failed) status_ = 1;
      ++written_;
      linesWritten_ += batch.lineCount;
      if (!more) {
        stopped_ = true;
        workReady_.notify_all();
      }
      slotFree_.notify_all();
      continue;
    }
    if (flushWanted_ && (stopped_ || written_ >= flushAt_)) {
      flushWanted_ = false;
      lock.unlock();
      output_.Flush();
      lock.lock();
      continue;
    }
    break;
  }
  committing_ = false;
}

bool Pipeline::Write(const Batch& batch) {
  const std::string_view output = batch.output;
  size_t written = 0;
  size_t said = 0;
  // The output before a line, then the line's messages. One thread checks for a write error
  // before each line; so here, before each line that has messages.
  const auto upTo = [&](size_t outputEnd, size_t messagesEnd) {
    output_.Append(output.substr(written, outputEnd - written));
    written = outputEnd;
    if (output_.error() != 0) return false;
    messages_.write(batch.messages.data() + said,
                    static_cast<std::streamsize>(messagesEnd - said));
    messages_.flush();
    said = messagesEnd;
    return true;
  };
  for (const Batch::Said& s : batch.said) {
    if (!upTo(s.outputBefore, s.messagesEnd)) return false;
  }
  const Batch::OutOfMemory& ran = batch.outOfMemory;
  if (ran.ran) {
    if (!upTo(ran.outputBefore, ran.messagesEnd)) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    StopForMemory(batch.lineOf(ran.line));
    return false;
  }
  output_.Append(output.substr(written));
  return output_.error() == 0;
}

void Pipeline::StopForMemory(size_t line) {
  if (!outOfMemory_) {
    outOfMemory_ = true;
    outOfMemoryLine_ = line;
  }
  stopped_ = true;
  workReady_.notify_all();
  slotFree_.notify_all();
}

}  // namespace

bool StreamTagger::Load(const std::string& modelPath, const std::string& lexiconPath,
                        const TagOptions& options) {
  modelPath_ = modelPath;
  lexiconPath_ = lexiconPath;
  stage_ = Stage::kLoadingModel;
  decoder_ = std::make_unique<Decoder>();
  if (!Reported(decoder_->Load(modelPath))) return false;
  if (decoder_->TaggingModel().LabelCount() == 0) {
    ErrorStream() << "ERROR: model \"" << modelPath << "\" has no labels\n";
    return false;
  }
  if (options.confident() && !Reported(ConfidentDecoder(*decoder_).UsableCostFactor(modelPath))) {
    return false;
  }
  if (!lexiconPath.empty()) {
    stage_ = Stage::kLoadingLexicon;
    lexicon_ = std::make_unique<BinaryLexicon>(lexiconPath, &decoder_->Tagset());
    if (!lexicon_->loaded) return false;
  }
  return true;
}

int StreamTagger::Run(const TagOptions& options, int input, OutputBuffer& output,
                      size_t threads, LineWatcher* watcher) {
  return threads <= 1
             ? RunAlone(options, input, output, watcher)
             : RunThreaded(options, input, output, std::min(threads, kMaxThreads), watcher);
}

int StreamTagger::RunAlone(const TagOptions& options, int input, OutputBuffer& output,
                           LineWatcher* watcher) {
  stage_ = Stage::kTagging;
  const Decoder& decoder = *decoder_;
  const Lexicon* lexicon = lexicon_.get();
  SentenceWriter writer(options, decoder.TaggingModel().Labels(), output);
  RawWriter rawWriter(RawFormat(options.format), options.column, &decoder.TaggingModel().Labels(), output);
  Writers writers{writer, rawWriter};
  const ConfidentDecoder confident(decoder);
  Scratch scratch;

  // Flush before waiting for input, so that a peer sending one sentence gets its tags.
  LineReader reader(input, [&output] { output.Flush(); });
  std::string_view line;
  InputSniffer sniffer;
  // lineNumber_ names the line being read, then tagged: memory that runs out inside the
  // reader runs out on that line.
  const auto next = [&] {
    try {
      return reader.Next(line);
    } catch (const std::bad_alloc&) {
      ++lineNumber_;
      throw;
    }
  };
  // A sentence the decoder gives up on has its empty line and its message; the rest is
  // tagged, and the status tells that not all of it was.
  int status = 0;
  std::string malformed;
  if (!options.conlluInput()) {
    while (output.error() == 0 && next()) {
      ++lineNumber_;
      if (!options.raw) sniffer.Look(line, lineNumber_);
      if (watcher != nullptr) watcher->Read(line);
      if (!TagUnit(decoder, confident, lexicon, options, line, lineNumber_, writers, scratch)) {
        status = 1;
      }
    }
  } else {
    ConlluBlocks sentences;
    const auto tag = [&] {
      if (!TagSentence(decoder, confident, lexicon, options, sentences.text(),
                       sentences.firstLine(), writer, scratch)) {
        status = 1;
      }
      sentences.Clear();
    };
    while (output.error() == 0 && next()) {
      if (watcher != nullptr) watcher->Read(line);
      const ConlluBlocks::Step step = sentences.Add(line, reader.endedLine(), ++lineNumber_);
      if (step == ConlluBlocks::Step::kError) {
        malformed = sentences.error();
        break;
      }
      if (step == ConlluBlocks::Step::kSentence) tag();
    }
    if (malformed.empty() && output.error() == 0) {
      const ConlluBlocks::Step last = sentences.Finish(lineNumber_);
      if (last == ConlluBlocks::Step::kError) malformed = sentences.error();
      if (last == ConlluBlocks::Step::kSentence) tag();
    }
  }
  return Finish(reader.error(), malformed, output, status);
}

int StreamTagger::Finish(int readError, const std::string& malformed, OutputBuffer& output,
                         int status) {
  if (readError != 0) {
    ErrorStream() << "ERROR: could not read standard input: " << std::strerror(readError)
                  << "\n";
    status = 1;
  }
  if (!output.Flush()) {
    ErrorStream() << "ERROR: could not write standard output: "
                  << std::strerror(output.error()) << "\n";
    status = 1;
  }
  // After the sentences before it are out.
  if (!malformed.empty()) {
    ErrorStream() << "ERROR: malformed CoNLL-U at " << malformed << "\n";
    status = 1;
  }
  return status;
}


int StreamTagger::RunThreaded(const TagOptions& options, int input, OutputBuffer& output,
                              size_t threads, LineWatcher* watcher) {
  stage_ = Stage::kTagging;
  Pipeline pipeline(*decoder_, lexicon_.get(), options, output, threads);
  size_t lines = 0;
  int readError = 0;
  int status = 0;
  std::string malformed;
  try {
    status = pipeline.Run(input, lines, readError, malformed, watcher);
  } catch (const std::bad_alloc&) {
    lineNumber_ = pipeline.outOfMemoryLine();
    throw;
  }
  lineNumber_ = lines;
  return Finish(readError, malformed, output, status);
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
