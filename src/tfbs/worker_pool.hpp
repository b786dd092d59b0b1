#pragma once
// A fixed set of helper threads that live as long as the scanner. Starting
// fresh threads for every scan made the process grow with each one (every new
// thread takes a fresh allocator arena); a pool keeps memory flat.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel::tfbs {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t helpers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t helpers() const { return threads_.size(); }

  // Runs task(0) .. task(count - 1), on the calling thread and on up to
  // `extra_threads` helpers (fewer when the pool is busy: the caller never
  // waits for a helper to become free). Returns once every task has run; the
  // first failure is rethrown then.
  void run(std::size_t count, std::size_t extra_threads, const std::function<void(std::size_t)>& task);

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace tavrel::tfbs
