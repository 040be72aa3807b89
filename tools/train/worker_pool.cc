#include "train/worker_pool.h"

#include <system_error>

namespace tarsel::train {

WorkerPool::WorkerPool(unsigned threads) {
  try {
    for (unsigned worker = 1; worker < threads; ++worker) {
      threads_.emplace_back([this, worker] { Work(worker); });
    }
  } catch (const std::system_error& e) {
    // Under a limit of memory or processes: a joinable thread left behind would abort.
    Stop();
    error_ = "could not start " + std::to_string(threads) + " threads: " + e.what();
  }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void WorkerPool::Drain(unsigned worker) {
  for (size_t item = next_.fetch_add(1); item < items_; item = next_.fetch_add(1)) {
    (*task_)(worker, item);
  }
}

void WorkerPool::Work(unsigned worker) {
  size_t seen = 0;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    Drain(worker);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }
}

void WorkerPool::Run(size_t items, const std::function<void(unsigned, size_t)>& task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    items_ = items;
    next_.store(0);
    busy_ = static_cast<unsigned>(threads_.size());
    ++generation_;
  }
  start_.notify_all();
  Drain(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  task_ = nullptr;
}

}  // namespace tarsel::train
