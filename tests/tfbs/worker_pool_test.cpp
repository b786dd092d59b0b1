#include "tfbs/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavrel::tfbs {
namespace {

// Every task runs exactly once, with several callers sharing the pool at once
// and more of them than helpers; a failure reaches its own caller only.
TEST(WorkerPool, EveryTaskOnceAcrossConcurrentCallersAndFailuresReachTheirCaller) {
  WorkerPool pool(3);
  constexpr std::size_t kCallers = 8;
  constexpr std::size_t kTasks = 2000;
  std::vector<std::vector<std::atomic<int>>> runs(kCallers);
  for (auto& counts : runs) counts = std::vector<std::atomic<int>>(kTasks);
  {
    std::vector<std::jthread> callers;
    for (std::size_t c = 0; c < kCallers; ++c) {
      callers.emplace_back([&, c] {
        pool.run(kTasks, 3, [&](std::size_t i) { ++runs[c][i]; });
      });
    }
  }
  for (const auto& counts : runs) {
    for (const auto& count : counts) ASSERT_EQ(count.load(), 1);
  }
  EXPECT_THROW(pool.run(10, 3, [](std::size_t i) { if (i == 7) throw std::runtime_error("task 7"); }),
               std::runtime_error);
  std::atomic<int> after{0};
  pool.run(5, 3, [&](std::size_t) { ++after; });  // the pool still serves
  EXPECT_EQ(after.load(), 5);
  pool.run(0, 3, [](std::size_t) { FAIL(); });
}

}  // namespace
}  // namespace tavrel::tfbs
