#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "common/output_buffer.h"
#include "decoding/decoder.h"
#include "lexicon/lexicon.h"
#include "tagging/input_reader.h"
#include "tagging/sentence_writer.h"

namespace tarsel {

// Tagging threads fed by the reader: it puts its units into batches; the threads take them
// in order, each tagging a batch with its own UnitTagger into its own output and messages,
// and whichever finishes the batch whose turn it is writes it and the finished ones after
// it. A batch's messages are written at their places in its output, so that standard output,
// standard error and the exit status are one thread's. When the reader would wait for input
// it sends its batch at once and asks for a flush as soon as every unit read so far is
// written.
class TaggingThreads final : public UnitConsumer {
 public:
  // `input`: the descriptor read, looked at before each read that may wait; `watcher`, when
  // given, is told of raw text's sentences by the threads that tag them.
  TaggingThreads(const Decoder& decoder, const Lexicon* lexicon, const TagOptions& options,
                 OutputBuffer& output, std::ostream& messages, int input, size_t threads,
                 LineWatcher* watcher);
  ~TaggingThreads();
  TaggingThreads(const TaggingThreads&) = delete;
  TaggingThreads& operator=(const TaggingThreads&) = delete;

  // Starts the threads; false, after its message, when they cannot all be started (those
  // that were have ended). Memory that runs out throws, as anywhere.
  bool Start();
  // The reader's side.
  bool Open() const override { return true; }
  void BeforeRead() override;
  bool Take(const InputUnit& unit) override;
  // After the reader's last unit (or its running out of memory): hands over the last batch,
  // waits for every batch to be written and ends the threads.
  void Finish();

  // Once finished: 1 when a sentence was left untagged, else 0.
  int ExitStatus() const { return status_; }
  // Once finished: whether memory ran out in a thread, and on which line; the units before
  // it are written.
  bool RanOutOfMemory() const { return outOfMemory_; }
  size_t OutOfMemoryLine() const { return outOfMemoryLine_; }

 private:
  struct Batch;
  class Worker;

  Batch& Slot(size_t sequence) { return *slots_[sequence % slots_.size()]; }
  // The next batch for the reader to fill; null once no more are written.
  Batch* Acquire();
  void Dispatch();
  void RequestFlush();
  // A tagging thread's loop.
  void Work();
  void Commit(Batch& batch);
  // With the lock held and `committing_` set: writes the batches whose turn has come and
  // flushes when asked; clears `committing_`.
  void Drain(std::unique_lock<std::mutex>& lock);
  // Writes a batch; false when writing must stop.
  bool Write(const Batch& batch);
  void StopForMemory(size_t line);
  // Ends the threads: with the lock not held.
  void Join();

  const Decoder& decoder_;
  const Lexicon* lexicon_;
  const TagOptions& options_;
  OutputBuffer& output_;    // written by the thread that is committing only
  std::ostream& messages_;  // where the calling thread's messages go
  const int input_;
  const size_t threads_;
  LineWatcher* const watcher_;
  const size_t batchBytes_;
  std::vector<std::unique_ptr<Batch>> slots_;  // batch n in slot n % size
  std::vector<std::thread> workers_;
  Batch* batch_ = nullptr;  // the reader's, being filled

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

}  // namespace tarsel
