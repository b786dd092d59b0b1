// The aligner's work for one read: a 1,000-base read against a 10 kb stretch,
// both strands scored and the better one traced back.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "aligner/core/alignment.hpp"
#include "core/sequence.hpp"

namespace {

std::string random_bases(std::mt19937& random, std::size_t length) {
  std::uniform_int_distribution<int> pick(0, 3);
  std::string bases;
  for (std::size_t i = 0; i < length; ++i) bases += "ACGT"[pick(random)];
  return bases;
}

// A read of the other strand, with about one change in fifty bases.
tavrel::aligner::SequenceRecord make_read(std::mt19937& random, const std::string& stretch) {
  std::string read = tavrel::core::reverse_complement(stretch.substr(4000, 1000));
  std::uniform_int_distribution<std::size_t> where(0, read.size() - 1);
  for (int i = 0; i < 20; ++i) read[where(random)] = "ACGT"[i % 4];
  return tavrel::aligner::SequenceRecord{"read", read, {}, {}};
}

void BM_AlignReadBothStrands(benchmark::State& state) {
  std::mt19937 random(42);
  const std::string stretch = random_bases(random, 10000);
  const auto read = make_read(random, stretch);
  for (auto _ : state) {
    auto result = tavrel::aligner::align_both_strands(stretch, read);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AlignReadBothStrands)->Unit(benchmark::kMillisecond);

void BM_AlignReadOneStrandWithTraceback(benchmark::State& state) {
  std::mt19937 random(42);
  const std::string stretch = random_bases(random, 10000);
  const auto read = make_read(random, stretch);
  for (auto _ : state) {
    auto result = tavrel::aligner::align_local(stretch, read.bases);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AlignReadOneStrandWithTraceback)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
