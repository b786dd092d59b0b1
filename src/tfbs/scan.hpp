#pragma once
// The sequence scan: every motif on both strands, hits over a relative-score
// threshold with p-values, clustering of overlapping hits of one motif family,
// q-values over the clustered hits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tfbs/motifs.hpp"
#include "tfbs/significance.hpp"
#include "tfbs/window_filter.hpp"
#include "tfbs/worker_pool.hpp"

namespace tavrel::tfbs {

struct HitRecord {
  std::string motif_id;
  std::string motif_name;
  std::int64_t start = 0;  // 1-based, inclusive, on the forward strand
  std::int64_t end = 0;
  char strand = '+';  // '+' or '-'
  double score = 0.0;  // log-odds, rounded to four places
  std::string match;   // forward-strand text from start to end
  double relative_score = 0.0;  // rounded to four places
  double psm_score = 0.0;       // rounded to four places
  double avg_psm_score = 0.0;   // rounded to four places
  double p_value = 1.0;         // unrounded
  double q_value = 1.0;         // unrounded
};

// The hits and the number of tests behind their q-values: every window scored,
// that is both strands of each start position of each motif scanned.
struct ScanResult {
  std::vector<HitRecord> hits;
  std::uint64_t n_tests = 0;
};

// Helper threads of the scanner's pool: a scan uses at most eight threads.
inline constexpr std::size_t kScanHelperThreads = 7;

struct ScanOptions {
  const MotifList* motifs = nullptr;  // absent: read them from `meme_path`
  std::string meme_path;              // empty: the default motif file
  double min_relative_score = 0.9;    // inclusive, on the unrounded relative score
  std::int64_t max_hits_per_motif = 50;
  std::optional<std::int64_t> max_motifs;  // counted after the filter; 0 or less cuts nothing
  std::optional<std::unordered_set<std::string>> motif_ids_filter;
  std::size_t max_threads = 8;  // large scans spread their motifs over up to this many threads
  ScanKernel kernel = ScanKernel::automatic;  // every kernel gives the same hits, bit for bit
};

// The value nearest to `value` with four decimal places, an exact half going
// to the even digit, as the double nearest to that decimal.
double round_to_four_places(double value);

// Positions two hits share; 0 when they do not overlap.
std::int64_t overlap_length(const HitRecord& a, const HitRecord& b);

// Same motif family: equal trimmed names, or both at least `min_prefix` code
// points long and one a prefix of the other. A name falls back to the id.
bool names_similar(const HitRecord& a, const HitRecord& b, std::size_t min_prefix = 5);

// Positions in `hits` of the hit kept from each cluster of linked hits (similar
// names, at least `min_overlap` shared positions, transitively), ordered by
// start and then by relative score, highest first.
std::vector<std::size_t> cluster_survivors(const std::vector<HitRecord>& hits, std::int64_t min_overlap = 3);
std::vector<HitRecord> deduplicate_overlapping_same_name(const std::vector<HitRecord>& hits,
                                                         std::int64_t min_overlap = 3);

// A window whose relative score reaches the threshold, with its unrounded score.
struct PassingWindow {
  std::int64_t index = 0;  // start index on its own strand
  bool reverse = false;
  double score = 0.0;
};

// One motif's passing windows over the cleaned `seq`, forward strand then
// reverse, each by increasing index: what the scan ranks and reports from.
std::vector<PassingWindow> passing_windows(const MotifRecord& motif, std::string_view seq, double min_relative_score,
                                           ScanKernel kernel = ScanKernel::automatic);

// The scanner with its two process-wide caches.
class TfbsScanner {
 public:
  explicit TfbsScanner(std::string meme_path, std::size_t distribution_cache_capacity = kMaxCacheSize)
      : motif_reader_(std::move(meme_path)), distribution_cache_(distribution_cache_capacity) {}

  // Hits ordered by start, then by score, highest first. Failures of the motif
  // reader reach the caller.
  ScanResult scan(std::string_view seq, const ScanOptions& options = {});
  std::vector<HitRecord> scan_sequence(std::string_view seq, const ScanOptions& options = {});

  MotifReader& motif_reader() { return motif_reader_; }
  DistributionCache& distribution_cache() { return distribution_cache_; }
  // The scan's helper threads, for other work on a scan's result.
  WorkerPool& workers() { return pool_; }

 private:
  MotifReader motif_reader_;
  DistributionCache distribution_cache_;
  // Helpers for large scans, shared by concurrent requests: a scan runs on its
  // own thread and on as many of them as are free, up to its thread limit.
  WorkerPool pool_{kScanHelperThreads};
};

}  // namespace tavrel::tfbs
