#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarsel::train {

// A fixed set of threads that run one batch of items at a time: every pass of training hands
// it a count of items (blocks of sentences or of features), and workers claim items until
// none is left. The calling thread works as worker 0, so one thread means no thread at all.
class WorkerPool {
 public:
  // When a thread cannot start, those started are stopped again and `error()` says why; the
  // pool must not run then.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }
  // Empty, or "could not start N threads: REASON".
  const std::string& Error() const { return error_; }

  // Runs task(worker, item) for every item in [0, items) and returns when all are done.
  // Which worker runs which item varies; callers make results independent of it.
  void Run(size_t items, const std::function<void(unsigned worker, size_t item)>& task);

 private:
  void Work(unsigned worker);
  void Drain(unsigned worker);
  void Stop();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(unsigned, size_t)>* task_ = nullptr;
  size_t items_ = 0;
  std::atomic<size_t> next_{0};
  size_t generation_ = 0;
  unsigned busy_ = 0;
  bool stop_ = false;
  std::string error_;
};

}  // namespace tarsel::train
