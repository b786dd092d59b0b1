// The aligner's work for one read: a 1,000-base read against a 10 kb stretch,
// both strands scored and the better one traced back; a 2 kb read against a
// 2 Mb reference (the windowed path); checking and decoding a real trace.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <fstream>
#include <sstream>

#include "aligner/core/alignment.hpp"
#include "aligner/core/reads.hpp"
#include "core/sequence.hpp"

namespace {

// Each call advances the caller's generator, so the bases depend on the seed and on every draw
// made before it; reordering calls changes the benchmark's input.
std::string random_bases(std::mt19937& random, std::size_t length) {
  std::uniform_int_distribution<int> pick(0, 3);
  std::string bases;
  for (std::size_t i = 0; i < length; ++i) bases += "ACGT"[pick(random)];
  return bases;
}

// A read of the other strand, with about one change in fifty bases.
tavrel::aligner::SequenceRecord make_read(std::mt19937& random, const std::string& stretch) {
  // The stretch must hold at least 4,000 bases or substr throws, and 5,000 for a full-length read.
  std::string read = tavrel::core::reverse_complement(stretch.substr(4000, 1000));
  std::uniform_int_distribution<std::size_t> where(0, read.size() - 1);
  // Substitutions only, so the read stays 1,000 bases long. Twenty is the upper limit: a position
  // can be drawn twice, and the base written may equal the one already there.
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

// The seed and the order of draws match BM_AlignReadBothStrands, so both time the same stretch and
// read and their results can be compared.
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

void BM_TwoKilobaseReadAgainstTwoMegabases(benchmark::State& state) {
  std::mt19937 random(42);
  const std::string stretch = random_bases(random, tavrel::aligner::kMaxStretchBases);
  // kMaxStretchBases has to stay above 1,500,000 for this substr not to throw, and reach 1,502,000
  // for a full 2 kb read.
  std::string read = tavrel::core::reverse_complement(stretch.substr(1'500'000, 2000));
  // Always a real mismatch: an A becomes C, and anything else becomes A.
  read[700] = read[700] == 'A' ? 'C' : 'A';
  // Built before the loop, so preparing the reference is not part of the time.
  const tavrel::aligner::Reference reference = tavrel::aligner::plain_reference({"big", stretch, {}, {}});
  for (auto _ : state) {
    auto result = tavrel::aligner::align_read(reference, {"read", read, {}, {}});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_TwoKilobaseReadAgainstTwoMegabases)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadTrace3730(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::path(TAVREL_TEST_DATA_DIR) / "abi" / "3730.ab1";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The file is read into memory once, which keeps disk access out of the loop; the path is still
  // handed over with the bytes.
  const std::string trace = bytes.str();
  for (auto _ : state) {
    auto record = tavrel::aligner::read_trace_bytes(trace, path);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_ReadTrace3730)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
