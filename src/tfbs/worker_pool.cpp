/*
 * Shares the indices of one run() call between the calling thread and a fixed set of helpers.
 * run() queues a job per wanted helper, all holding one shared batch, then works through the batch
 * itself, so it can finish without a free helper. Indices are claimed from an atomic counter,
 * while the batch's mutex guards its closing, its active count and the first failure.
 */
#include "tfbs/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace tavrel::tfbs {
namespace {

// One call of run(): the tasks it hands out and the helpers still inside it.
// Helpers that start after the caller has closed the batch do nothing, so the
// caller waits only for helpers that really took part.
struct Batch {
  Batch(std::size_t count, const std::function<void(std::size_t)>& task) : count(count), task(task) {}
  const std::size_t count;
  // Refers to the caller's function, which may be gone once run() returns; a late job must see
  // `closed` and leave it alone.
  const std::function<void(std::size_t)>& task;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable done;
  bool closed = false;
  std::size_t active = 0;
  std::exception_ptr failure;

  void work() {
    try {
      for (std::size_t i = next++; i < count; i = next++) task(i);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      // After a failure the unclaimed indices are skipped; tasks already running finish.
      next = count;
    }
  }
};

}  // namespace

WorkerPool::WorkerPool(std::size_t helpers) {
  threads_.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { serve(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The threads are joined when threads_, the last member, is destroyed, before the mutex and
  // queue they use.
  wake_.notify_all();
}

void WorkerPool::serve() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void WorkerPool::run(std::size_t count, std::size_t extra_threads, const std::function<void(std::size_t)>& task) {
  auto batch = std::make_shared<Batch>(count, task);
  // The caller takes a share, so 4 tasks need at most 3 helpers; count 0 must not wrap.
  const std::size_t helpers = std::min({extra_threads, threads_.size(), count > 0 ? count - 1 : 0});
  if (helpers > 0) {
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < helpers; ++i) {
        jobs_.emplace_back([batch] {
          {
            std::lock_guard batch_lock(batch->mutex);
            if (batch->closed) return;
            ++batch->active;
          }
          batch->work();
          std::lock_guard batch_lock(batch->mutex);
          if (--batch->active == 0) batch->done.notify_all();
        });
      }
    }
    wake_.notify_all();
  }
  batch->work();
  std::unique_lock lock(batch->mutex);
  batch->closed = true;
  batch->done.wait(lock, [&] { return batch->active == 0; });
  if (batch->failure) std::rethrow_exception(batch->failure);
}

}  // namespace tavrel::tfbs
