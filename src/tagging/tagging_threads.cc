#include "tagging/tagging_threads.h"

#include <poll.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/messages.h"
#include "tagging/unit_tagger.h"

namespace tarsel {

namespace {

// A batch's input is at most this many bytes (fewer when each token's output is large), so
// that threads share the work evenly to the end; and at most this many units.
constexpr size_t kBatchBytes = 32 << 10;
constexpr size_t kBatchUnits = 4096;
// Batches in flight per thread: room for the others to go on while one tags a long line.
constexpr size_t kBatchesPerThread = 4;

size_t BatchBytes(const TagOptions& options, size_t labels) {
  size_t expansion = std::max<size_t>(options.best, 1);
  if (options.verbose >= 2) expansion *= std::max<size_t>(labels, 1);
  return std::max<size_t>(kBatchBytes / expansion, 1);
}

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

// Whether a read would return at once: data, the end of input or an error.
bool InputReady(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

}  // namespace

// Units read in order, tagged by one thread, written in their turn.
struct TaggingThreads::Batch {
  // From the reader.
  std::string text;               // the units, one after the other
  std::vector<size_t> ends;       // where each ends in `text`
  std::vector<size_t> firstLines;  // each unit's first line's number
  std::vector<size_t> lastLines;   // each unit's last line's number
  std::vector<TextOffset> starts;  // raw text: where each unit starts in the input
  size_t lastLine = 0;            // the number of the last unit's last line
  struct Note {                   // the input sniffer's warnings about a unit
    size_t unit;
    std::string text;
  };
  std::vector<Note> notes;

  // From the tagging thread: what the batch wrote, and what it said where.
  struct Tagged {
    std::string output;
    std::string messages;
    struct Said {          // a message, said at `at` in `output`
      size_t unitStart;    // where its unit's output begins
      size_t at;
      size_t messagesEnd;  // the end of its text in `messages`
    };
    std::vector<Said> said;
    struct OutOfMemory {  // where memory ran out: the unit's output so far and messages are
      bool ran = false;   // written, and the unit ends the output
      size_t unit = 0;
      size_t unitStart = 0;
      size_t outputEnd = 0;
      size_t messagesEnd = 0;
    } outOfMemory;
    bool failed = false;  // some sentence was left untagged
  } tagged;
  bool done = false;

  // The number of unit k's last line.
  size_t LastLine(size_t k) const {
    return lastLines[k];
  }
};

// A tagging thread's own: its tagger, and the output and messages it makes of a batch,
// swapped into the batch once it is tagged.
class TaggingThreads::Worker final : public MessageSink {
 public:
  Worker(const Decoder& decoder, const Lexicon* lexicon, const TagOptions& options,
         LineWatcher* watcher)
      : out_(made_.output), tagger_(decoder, lexicon, options, out_, *this, watcher) {}

  void Tag(Batch& batch);
  void Say(std::string_view text) override {
    made_.messages.append(text);
    made_.said.push_back({unitStart_, Made(), made_.messages.size()});
  }

 private:
  size_t Made() const { return made_.output.size() + out_.Pending(); }

  Batch::Tagged made_;
  OutputBuffer out_;
  UnitTagger tagger_;
  size_t unitStart_ = 0;
};

void TaggingThreads::Worker::Tag(Batch& batch) {
  ClearKeepingLittle(made_.output);
  ClearKeepingLittle(made_.messages);
  made_.said.clear();
  made_.failed = false;
  made_.outOfMemory = {};
  InputUnit unit;
  size_t begin = 0;
  size_t note = 0;
  for (size_t k = 0; k < batch.ends.size(); ++k) {
    unit.text = std::string_view(batch.text.data() + begin, batch.ends[k] - begin);
    begin = batch.ends[k];
    unit.firstLine = batch.firstLines[k];
    unit.start = batch.starts[k];
    unit.lastLine = batch.LastLine(k);
    const bool noted = note < batch.notes.size() && batch.notes[note].unit == k;
    unit.notes = noted ? std::string_view(batch.notes[note++].text) : std::string_view();
    unitStart_ = Made();
    try {
      if (!tagger_.Tag(unit)) made_.failed = true;
    } catch (const std::bad_alloc&) {
      made_.outOfMemory = {true, k, unitStart_, Made(), made_.messages.size()};
      break;
    }
  }
  try {
    out_.Flush();
  } catch (const std::bad_alloc&) {
    // The batch's last lines are not all in its output: none of it is written, and the
    // message names its first unit.
    made_.said.clear();
    made_.outOfMemory = {true, 0, 0, 0, 0};
  }
  std::swap(batch.tagged, made_);
}

TaggingThreads::TaggingThreads(const Decoder& decoder, const Lexicon* lexicon,
                               const TagOptions& options, OutputBuffer& output,
                               std::ostream& messages, int input, size_t threads,
                               LineWatcher* watcher)
    : decoder_(decoder),
      lexicon_(lexicon),
      options_(options),
      output_(output),
      messages_(messages),
      input_(input),
      threads_(threads),
      watcher_(watcher),
      batchBytes_(BatchBytes(options, decoder.TaggingModel().LabelCount())) {
  slots_.resize(threads * kBatchesPerThread);
  for (auto& slot : slots_) slot = std::make_unique<Batch>();
}

TaggingThreads::~TaggingThreads() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    stopped_ = stopped_ || !workers_.empty();
  }
  Join();
}

bool TaggingThreads::Start() {
  try {
    for (size_t t = 0; t < threads_; ++t) workers_.emplace_back([this] { Work(); });
    return true;
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    Join();
    try {
      throw;
    } catch (const std::system_error& e) {
      messages_ << "ERROR: could not start " << threads_ << " threads: " << e.what() << "\n";
      return false;
    }
  }
}

void TaggingThreads::Join() {
  workReady_.notify_all();
  slotFree_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void TaggingThreads::BeforeRead() {
  if (InputReady(input_)) return;
  if (batch_ != nullptr) Dispatch();
  RequestFlush();
}

bool TaggingThreads::Take(const InputUnit& unit) {
  if (batch_ == nullptr && (batch_ = Acquire()) == nullptr) return false;
  Batch& batch = *batch_;
  if (!unit.notes.empty()) batch.notes.push_back({batch.ends.size(), std::string(unit.notes)});
  batch.text.append(unit.text);
  batch.firstLines.push_back(unit.firstLine);
  batch.starts.push_back(unit.start);
  batch.lastLines.push_back(unit.lastLine);
  batch.ends.push_back(batch.text.size());
  batch.lastLine = unit.lastLine;
  if (batch.text.size() + batch.ends.size() >= batchBytes_ || batch.ends.size() >= kBatchUnits) {
    Dispatch();
  }
  return true;
}

TaggingThreads::Batch* TaggingThreads::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  slotFree_.wait(lock, [&] { return stopped_ || dispatched_ < written_ + slots_.size(); });
  if (stopped_) return nullptr;
  Batch& batch = Slot(dispatched_);
  ClearKeepingLittle(batch.text);
  batch.ends.clear();
  batch.firstLines.clear();
  batch.starts.clear();
  batch.lastLines.clear();
  batch.notes.clear();
  return &batch;
}

void TaggingThreads::Dispatch() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++dispatched_;
  }
  batch_ = nullptr;
  workReady_.notify_one();
}

void TaggingThreads::RequestFlush() {
  std::unique_lock<std::mutex> lock(mutex_);
  flushAt_ = dispatched_;
  flushWanted_ = true;
  if (committing_) return;  // the writing thread flushes when it gets there
  committing_ = true;
  Drain(lock);
}

void TaggingThreads::Finish() {
  if (batch_ != nullptr) Dispatch();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ = true;
    workReady_.notify_all();
    slotFree_.wait(lock, [&] { return stopped_ || written_ == dispatched_; });
  }
  Join();
}

void TaggingThreads::Work() {
  std::unique_ptr<Worker> worker;
  try {
    worker = std::make_unique<Worker>(decoder_, lexicon_, options_, watcher_);
  } catch (const std::bad_alloc&) {
    const std::lock_guard<std::mutex> lock(mutex_);
    StopForMemory(linesWritten_ + 1);
    return;
  }
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [&] { return stopped_ || finished_ || taken_ < dispatched_; });
      if (stopped_ || taken_ == dispatched_) return;
      batch = &Slot(taken_++);
    }
    worker->Tag(*batch);
    Commit(*batch);
  }
}

void TaggingThreads::Commit(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  batch.done = true;
  if (committing_) return;
  committing_ = true;
  Drain(lock);
}

void TaggingThreads::Drain(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (!stopped_ && written_ < dispatched_ && Slot(written_).done) {
      Batch& batch = Slot(written_);
      lock.unlock();
      const bool more = Write(batch);
      lock.lock();
      batch.done = false;
      if (batch.tagged.failed) status_ = 1;
      ++written_;
      if (!batch.ends.empty()) linesWritten_ = batch.lastLine;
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

bool TaggingThreads::Write(const Batch& batch) {
  const Batch::Tagged& tagged = batch.tagged;
  const std::string_view output = tagged.output;
  size_t written = 0;
  size_t said = 0;
  const auto outputTo = [&](size_t end) {
    output_.Append(output.substr(written, end - written));
    written = end;
  };
  // One thread checks for a write error before each unit; so here, before each unit that
  // has messages.
  const auto unitStarts = [&](size_t unitStart) {
    if (unitStart < written) return true;
    outputTo(unitStart);
    return output_.Error() == 0;
  };
  const auto messagesTo = [&](size_t end) {
    messages_.write(tagged.messages.data() + said, static_cast<std::streamsize>(end - said));
    messages_.flush();
    said = end;
  };
  for (const Batch::Tagged::Said& s : tagged.said) {
    if (!unitStarts(s.unitStart)) return false;
    outputTo(s.at);
    messagesTo(s.messagesEnd);
  }
  const Batch::Tagged::OutOfMemory& ran = tagged.outOfMemory;
  if (ran.ran) {
    if (!unitStarts(ran.unitStart)) return false;
    outputTo(ran.outputEnd);
    messagesTo(ran.messagesEnd);
    const std::lock_guard<std::mutex> lock(mutex_);
    StopForMemory(batch.LastLine(ran.unit));
    return false;
  }
  output_.Append(output.substr(written));
  return output_.Error() == 0;
}

void TaggingThreads::StopForMemory(size_t line) {
  if (!outOfMemory_) {
    outOfMemory_ = true;
    outOfMemoryLine_ = line;
  }
  stopped_ = true;
  workReady_.notify_all();
  slotFree_.notify_all();
}

}  // namespace tarsel
