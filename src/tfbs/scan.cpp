#include "tfbs/scan.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>

#include "core/sequence.hpp"
#include "core/text.hpp"
#include "tfbs/clustering.hpp"

namespace tavrel::tfbs {

double round_to_four_places(double value) {
  if (!std::isfinite(value)) return value;
  // Away from a half step, value * 10000 rounds to the same whole number as
  // the exact product: the product is off by at most half a unit in its last
  // place, far less than the margin. k / 10000 is then the double nearest to
  // the decimal, as division rounds correctly and k and 10000 are exact.
  const double product = value * 10000.0;
  if (std::fabs(product) < 0x1p52) {
    const double fraction = product - std::floor(product);
    if (std::fabs(fraction - 0.5) > std::fabs(product) * 0x1p-50 + 0x1p-60) return std::nearbyint(product) / 10000.0;
  }
  // to_chars with a precision rounds the exact binary value, halves to even.
  char text[400];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  double rounded = value;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

std::int64_t overlap_length(const HitRecord& a, const HitRecord& b) {
  const std::int64_t shared = std::min(a.end, b.end) - std::max(a.start, b.start) + 1;
  return std::max<std::int64_t>(shared, 0);
}

namespace {

std::string_view family_of(const HitRecord& hit) { return family_text(hit.motif_name, hit.motif_id); }

ClusterSpan span_of(const HitRecord& hit, std::uint32_t family) {
  return {hit.start, hit.end, hit.relative_score, family};
}

}  // namespace

bool names_similar(const HitRecord& a, const HitRecord& b, std::size_t min_prefix) {
  const FamilyTable families({family_of(a), family_of(b)}, min_prefix);
  return families.similar(families.ids()[0], families.ids()[1]);
}

std::vector<std::size_t> cluster_survivors(const std::vector<HitRecord>& hits, std::int64_t min_overlap) {
  std::vector<std::string_view> names;
  names.reserve(hits.size());
  for (const HitRecord& hit : hits) names.push_back(family_of(hit));
  const FamilyTable families(names);
  std::vector<ClusterSpan> spans;
  spans.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) spans.push_back(span_of(hits[i], families.ids()[i]));
  return cluster_survivors(spans, families, min_overlap);
}

std::vector<HitRecord> deduplicate_overlapping_same_name(const std::vector<HitRecord>& hits,
                                                         std::int64_t min_overlap) {
  std::vector<HitRecord> kept;
  for (const std::size_t i : cluster_survivors(hits, min_overlap)) kept.push_back(hits[i]);
  return kept;
}

namespace {

// Four motif positions scored with one lookup: entry c holds the sum of the
// four rows' entries for the 4-mer with code c (rows past the motif's end add 0).
struct Chunk {
  std::size_t offset = 0;  // first motif position of the four
  std::array<double, 256> table{};
  double best = 0.0;
};

// One motif made ready for scoring: its matrices, bounds and the pruning data.
struct PreparedMotif {
  const MotifRecord* motif = nullptr;
  Matrix pwm;
  Matrix psm;
  ScoreBounds bounds;
  std::vector<double> table;  // pwm entries, row-major, 4 per row
  std::vector<Chunk> chunks;  // most selective first
  std::vector<double> limits;  // limits[k]: see prepare_pruning
  double passing_score = 0.0;  // smallest window sum that passes
  bool exact_threshold = false;  // pruning in use; otherwise every window is summed whole and divided
  bool none_can_pass = false;
  ScanKernel kernel = ScanKernel::scalar;  // a vector kernel only with a usable pair filter
  PairFilter pair_filter;
};

std::int64_t ordered_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? -(bits & std::numeric_limits<std::int64_t>::max()) : bits;
}

double from_ordered_key(std::int64_t key) {
  if (key >= 0) return std::bit_cast<double>(key);
  return std::bit_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(-key) | (1ULL << 63)));
}

bool passes(double score, const ScoreBounds& bounds, double threshold) {
  return (score - bounds.lower) / bounds.range >= threshold;
}

// The smallest window score that passes. Subtracting the lower bound and
// dividing by the positive range are both monotonic in IEEE arithmetic, so the
// passing scores are exactly those at or above this value.
double smallest_passing_score(const ScoreBounds& bounds, double threshold) {
  std::int64_t failing = ordered_key(-std::numeric_limits<double>::infinity());
  std::int64_t passing = ordered_key(std::numeric_limits<double>::infinity());
  while (static_cast<std::uint64_t>(passing) - static_cast<std::uint64_t>(failing) > 1) {
    const std::int64_t middle =
        failing + static_cast<std::int64_t>((static_cast<std::uint64_t>(passing) - static_cast<std::uint64_t>(failing)) / 2);
    if (passes(from_ordered_key(middle), bounds, threshold)) passing = middle;
    else failing = middle;
  }
  return from_ordered_key(passing);
}

std::vector<Chunk> make_chunks(const Matrix& pwm) {
  std::vector<Chunk> chunks;
  std::vector<double> selectivity;
  for (std::size_t offset = 0; offset < pwm.size(); offset += 4) {
    Chunk chunk;
    chunk.offset = offset;
    double total = 0.0;
    for (std::size_t code = 0; code < 256; ++code) {
      double sum = 0.0;
      for (std::size_t t = 0; t < 4 && offset + t < pwm.size(); ++t) sum += pwm[offset + t][(code >> (6 - 2 * t)) & 3];
      chunk.table[code] = sum;
      total += sum;
    }
    chunk.best = *std::max_element(chunk.table.begin(), chunk.table.end());
    selectivity.push_back(chunk.best - total / 256);
    chunks.push_back(chunk);
  }
  // Chunks that lose most on a random 4-mer go first, so most windows fail early.
  std::vector<std::size_t> order(chunks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return selectivity[a] > selectivity[b]; });
  std::vector<Chunk> sorted;
  for (const std::size_t i : order) sorted.push_back(chunks[i]);
  return sorted;
}

// A window whose chunk sum after chunks 0..k lies below limits[k] cannot pass,
// even with the best entries of every other chunk. The chunk sums are taken in
// another order than the window sum, so the margin covers the rounding of both
// sums, of the best remaining sum and of the limit itself: a pruned window
// provably fails. Windows that are not pruned are summed position by position
// and compared with the smallest passing score, which decides exactly.
void prepare_pruning(PreparedMotif& prepared, double threshold, ScanKernel kernel) {
  const bool finite_matrix = std::all_of(prepared.table.begin(), prepared.table.end(),
                                         [](double entry) { return std::isfinite(entry); });
  if (!finite_matrix || !std::isfinite(prepared.bounds.lower) || !std::isfinite(prepared.bounds.range)) return;
  if (!passes(std::numeric_limits<double>::infinity(), prepared.bounds, threshold)) {
    prepared.none_can_pass = true;
    return;
  }
  prepared.exact_threshold = true;
  prepared.passing_score = smallest_passing_score(prepared.bounds, threshold);
  if (kernel != ScanKernel::scalar) {
    prepared.pair_filter = make_pair_filter(prepared.pwm, prepared.passing_score);
    if (prepared.pair_filter.usable) {
      prepared.kernel = kernel;
      return;
    }
  }
  prepared.chunks = make_chunks(prepared.pwm);
  const std::size_t count = prepared.chunks.size();
  prepared.limits.assign(count, -std::numeric_limits<double>::infinity());
  const double passing = prepared.passing_score;
  if (!std::isfinite(passing)) return;
  double magnitude = 0.0;
  for (const MatrixRow& row : prepared.pwm) {
    magnitude += std::max({std::fabs(row[0]), std::fabs(row[1]), std::fabs(row[2]), std::fabs(row[3])});
  }
  const double width = static_cast<double>(prepared.pwm.size());
  const double margin =
      (8.0 * width + 32.0) * (magnitude + std::fabs(passing) + 1.0) * std::numeric_limits<double>::epsilon();
  double best_remaining = 0.0;
  for (std::size_t k = count; k-- > 0;) {
    prepared.limits[k] = passing - best_remaining - margin;
    best_remaining += prepared.chunks[k].best;
  }
}

PreparedMotif prepare(const MotifRecord& motif, double threshold, ScanKernel kernel) {
  PreparedMotif prepared;
  prepared.motif = &motif;
  prepared.pwm = pfm_to_pwm(motif.pfm);
  prepared.psm = pfm_to_psm(motif.pfm, kRelativePenalty);
  prepared.bounds = score_bounds(prepared.pwm);
  for (const MatrixRow& row : prepared.pwm) prepared.table.insert(prepared.table.end(), row.begin(), row.end());
  prepare_pruning(prepared, threshold, kernel);
  return prepared;
}

// One strand as 2-bit letter codes, as 8-bit codes of the 4-mer starting at
// each position (letters past the end read as A; their rows add nothing) for
// the plain loop, and as the dinucleotide codes the vector kernels read.
struct EncodedStrand {
  std::vector<std::uint8_t> letters;
  std::vector<std::uint8_t> quads;
  std::vector<std::uint8_t> pairs;
};

struct EncodedSequence {
  std::string text;
  EncodedStrand forward;
  EncodedStrand reverse;
};

std::vector<std::uint8_t> quad_codes(const std::vector<std::uint8_t>& letters) {
  std::vector<std::uint8_t> quads(letters.size());
  const auto letter = [&](std::size_t i) -> unsigned { return i < letters.size() ? letters[i] : 0u; };
  for (std::size_t i = 0; i < letters.size(); ++i) {
    quads[i] = static_cast<std::uint8_t>(letter(i) << 6 | letter(i + 1) << 4 | letter(i + 2) << 2 | letter(i + 3));
  }
  return quads;
}

// The reverse strand is 3 - code, read backwards.
EncodedSequence encode(std::string cleaned, ScanKernel kernel) {
  EncodedSequence encoded;
  auto& forward = encoded.forward.letters;
  forward.reserve(cleaned.size());
  for (const char letter : cleaned) forward.push_back(static_cast<std::uint8_t>(base_index(letter)));
  encoded.reverse.letters.assign(forward.rbegin(), forward.rend());
  for (std::uint8_t& code : encoded.reverse.letters) code = static_cast<std::uint8_t>(3 - code);
  encoded.forward.quads = quad_codes(forward);
  encoded.reverse.quads = quad_codes(encoded.reverse.letters);
  if (kernel != ScanKernel::scalar) {
    encoded.forward.pairs = pair_codes(forward);
    encoded.reverse.pairs = pair_codes(encoded.reverse.letters);
  }
  encoded.text = std::move(cleaned);
  return encoded;
}

double window_score(const std::vector<double>& table, const std::uint8_t* codes, std::size_t width) {
  double sum = 0.0;
  for (std::size_t k = 0; k < width; ++k) sum += table[k * 4 + codes[k]];
  return sum;
}

// Four windows summed side by side, each exactly as window_score sums it: the
// four chains of additions do not wait on one another.
std::array<double, 4> window_scores(const std::vector<double>& table, const std::uint8_t* codes,
                                    const std::size_t* starts, std::size_t width) {
  const std::uint8_t* first = codes + starts[0];
  const std::uint8_t* second = codes + starts[1];
  const std::uint8_t* third = codes + starts[2];
  const std::uint8_t* fourth = codes + starts[3];
  std::array<double, 4> sums = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t k = 0; k < width; ++k) {
    const double* row = table.data() + k * 4;
    sums[0] += row[first[k]];
    sums[1] += row[second[k]];
    sums[2] += row[third[k]];
    sums[3] += row[fourth[k]];
  }
  return sums;
}

bool pruned(const PreparedMotif& prepared, const std::uint8_t* quads) {
  const Chunk* chunks = prepared.chunks.data();
  const double* limits = prepared.limits.data();
  const std::size_t count = prepared.chunks.size();
  double bound = chunks[0].table[quads[chunks[0].offset]];
  std::size_t k = 1;
  if (count >= 2) {
    // Most windows fail on one of the first two chunks: test both with one
    // branch, which the processor predicts far better than two.
    const double first = bound;
    bound += chunks[1].table[quads[chunks[1].offset]];
    if ((first < limits[0]) | (bound < limits[1])) return true;
    k = 2;
  } else if (bound < limits[0]) {
    return true;
  }
  for (; k < count; ++k) {
    bound += chunks[k].table[quads[chunks[k].offset]];
    if (bound < limits[k]) return true;
  }
  return false;
}

// The cap-th best window score met so far. A window more than 0.0002 below
// the cap-th best score of all passing windows rounds lower than it and is
// never reported (best_windows); once cap windows have been met, the vector
// kernel may therefore leave out every window more than 0.0002 below the
// cap-th best so far, which can only rise.
class RunningCap {
 public:
  explicit RunningCap(std::int64_t cap) : cap_(cap > 0 ? static_cast<std::size_t>(cap) : 0) {}
  void add(double score) {
    if (cap_ == 0) return;
    if (best_.size() < cap_) {
      best_.push(score);
    } else if (score > best_.top()) {
      best_.pop();
      best_.push(score);
    }
  }
  // Windows below this are never reported; minus infinity while fewer than cap were met.
  double floor() const {
    if (cap_ == 0 || best_.size() < cap_) return -std::numeric_limits<double>::infinity();
    return best_.top() - 0.0002;
  }

 private:
  std::size_t cap_;  // 0: every passing window is kept
  std::priority_queue<double, std::vector<double>, std::greater<>> best_;
};

void scan_strand(const PreparedMotif& prepared, const EncodedStrand& strand, bool reverse, double threshold,
                 RunningCap& cap, std::vector<PassingWindow>& passing) {
  const std::size_t width = prepared.pwm.size();
  const std::size_t last_start = strand.letters.size() - width;
  if (!prepared.exact_threshold) {
    for (std::size_t i = 0; i <= last_start; ++i) {
      const double sum = window_score(prepared.table, strand.letters.data() + i, width);
      if (passes(sum, prepared.bounds, threshold)) passing.push_back({static_cast<std::int64_t>(i), reverse, sum});
    }
    return;
  }
  if (prepared.kernel != ScanKernel::scalar) {
    // The vector kernel names the few windows that may pass; each is then
    // summed exactly as the plain loop sums it.
    constexpr std::size_t kWindowsPerRound = 8192;
    std::vector<std::size_t> candidates;
    for (std::size_t begin = 0; begin <= last_start; begin += kWindowsPerRound) {
      candidates.clear();
      const std::size_t end = std::min(last_start + 1, begin + kWindowsPerRound);
      const std::int8_t bound = min_candidate_for(prepared.pair_filter, std::max(prepared.passing_score, cap.floor()));
      filter_windows(prepared.pair_filter, bound, strand.pairs.data(), begin, end, prepared.kernel, candidates);
      const auto keep = [&](std::size_t i, double sum) {
        if (sum < prepared.passing_score) return;
        passing.push_back({static_cast<std::int64_t>(i), reverse, sum});
        cap.add(sum);
      };
      std::size_t c = 0;
      for (; c + 4 <= candidates.size(); c += 4) {
        const std::array<double, 4> sums = window_scores(prepared.table, strand.letters.data(), &candidates[c], width);
        for (std::size_t lane = 0; lane < 4; ++lane) keep(candidates[c + lane], sums[lane]);
      }
      for (; c < candidates.size(); ++c) {
        keep(candidates[c], window_score(prepared.table, strand.letters.data() + candidates[c], width));
      }
    }
    return;
  }
  for (std::size_t i = 0; i <= last_start; ++i) {
    if (pruned(prepared, strand.quads.data() + i)) continue;
    const double sum = window_score(prepared.table, strand.letters.data() + i, width);
    if (sum >= prepared.passing_score) passing.push_back({static_cast<std::int64_t>(i), reverse, sum});
  }
}

struct RankedWindow {
  PassingWindow window;
  double rounded_score = 0.0;
};

// The first `cap` windows by rounded score, highest first, ties in scan order.
// Rounding is monotonic and moves a score by at most 0.00005, so a window more
// than 0.0002 below the cap-th best raw score rounds strictly lower and can
// never be chosen; only the rest are rounded and sorted.
std::vector<RankedWindow> best_windows(const std::vector<PassingWindow>& passing, std::int64_t cap) {
  std::vector<RankedWindow> ranked;
  if (cap <= 0) return ranked;
  const auto count = static_cast<std::size_t>(cap);
  double floor = -std::numeric_limits<double>::infinity();
  if (passing.size() > count) {
    std::vector<double> scores;
    scores.reserve(passing.size());
    for (const PassingWindow& window : passing) scores.push_back(window.score);
    std::nth_element(scores.begin(), scores.begin() + (count - 1), scores.end(), std::greater<>());
    floor = scores[count - 1] - 0.0002;
  }
  for (const PassingWindow& window : passing) {
    if (window.score >= floor) ranked.push_back({window, round_to_four_places(window.score)});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedWindow& a, const RankedWindow& b) { return a.rounded_score > b.rounded_score; });
  if (ranked.size() > count) ranked.resize(count);
  return ranked;
}

double psm_window_sum(const Matrix& psm, const std::uint8_t* codes) {
  double sum = 0.0;
  for (std::size_t k = 0; k < psm.size(); ++k) sum += psm[k][codes[k]];
  return sum;
}

const std::uint8_t* window_codes(const EncodedSequence& sequence, const PassingWindow& window) {
  return (window.reverse ? sequence.reverse.letters : sequence.forward.letters).data() + window.index;
}

// A hit before clustering: what the clustering, the p-value and the record
// read. Full records, with their texts, are made only of the hits that survive.
struct Candidate {
  RankedWindow ranked;
  std::int64_t start = 0;  // 1-based, on the forward strand
  double relative_score = 0.0;  // rounded
  std::int64_t scaled_score = 0;  // discretised, on the grid of the motif's distribution
  double psm_total = 0.0;  // unrounded sum of the window's scoring-matrix entries
};

Candidate make_candidate(const PreparedMotif& prepared, const EncodedSequence& sequence, int scale,
                         const RankedWindow& ranked) {
  const auto width = static_cast<std::int64_t>(prepared.pwm.size());
  const auto length = static_cast<std::int64_t>(sequence.forward.letters.size());
  const PassingWindow& window = ranked.window;
  const std::uint8_t* codes = window_codes(sequence, window);
  Candidate candidate;
  candidate.ranked = ranked;
  candidate.start = window.reverse ? length - window.index - width + 1 : window.index + 1;
  candidate.relative_score = round_to_four_places((window.score - prepared.bounds.lower) / prepared.bounds.range);
  candidate.scaled_score = discretised_window_score(prepared.pwm, scale, codes);
  candidate.psm_total = psm_window_sum(prepared.psm, codes);
  return candidate;
}

// A survivor of the clustering, with its p-value.
struct Survivor {
  Candidate candidate;
  std::size_t motif = 0;
  double p_value = 1.0;
};

HitRecord make_hit(const PreparedMotif& prepared, const EncodedSequence& sequence, const Survivor& survivor) {
  const auto width = static_cast<std::int64_t>(prepared.pwm.size());
  const Candidate& candidate = survivor.candidate;
  HitRecord hit;
  hit.motif_id = prepared.motif->id;
  hit.motif_name = prepared.motif->name;
  hit.start = candidate.start;
  hit.end = hit.start + width - 1;
  hit.strand = candidate.ranked.window.reverse ? '-' : '+';
  hit.score = candidate.ranked.rounded_score;
  hit.match = sequence.text.substr(static_cast<std::size_t>(hit.start - 1), static_cast<std::size_t>(width));
  hit.relative_score = candidate.relative_score;
  hit.psm_score = round_to_four_places(candidate.psm_total);
  hit.avg_psm_score = round_to_four_places(candidate.psm_total / static_cast<double>(width));
  hit.p_value = survivor.p_value;
  return hit;
}

// One motif's survivors' p-values, read off its distribution at each window's
// discretised score; windows of the same score share one tail sum.
void read_pvalues(const ScoreDistribution& distribution, const std::vector<std::size_t>& places,
                  std::vector<Survivor>& survivors) {
  std::vector<std::int64_t> distinct;
  distinct.reserve(places.size());
  for (const std::size_t k : places) distinct.push_back(survivors[k].candidate.scaled_score);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  const std::vector<double> distinct_p = pvalues_for_scaled_scores(distribution, distinct);
  for (const std::size_t k : places) {
    const auto place = std::lower_bound(distinct.begin(), distinct.end(), survivors[k].candidate.scaled_score);
    survivors[k].p_value = distinct_p[static_cast<std::size_t>(place - distinct.begin())];
  }
}

std::vector<const MotifRecord*> motifs_to_scan(const MotifList& motifs, const ScanOptions& options) {
  std::vector<const MotifRecord*> chosen;
  for (const MotifRecord& motif : motifs) {
    if (options.motif_ids_filter && !options.motif_ids_filter->contains(motif.id)) continue;
    chosen.push_back(&motif);
  }
  if (options.max_motifs && *options.max_motifs > 0 && chosen.size() > static_cast<std::size_t>(*options.max_motifs)) {
    chosen.resize(static_cast<std::size_t>(*options.max_motifs));
  }
  return chosen;
}

struct MotifScan {
  PreparedMotif prepared;
  std::vector<Candidate> candidates;  // before clustering, best first
};

bool scannable(const MotifRecord& motif, const EncodedSequence& sequence) {
  return !motif.pfm.empty() && sequence.forward.letters.size() >= motif.pfm.size();
}

// With a cap (`max_hits` > 0), windows that can never be among the best
// `max_hits` may be left out.
std::vector<PassingWindow> scan_both_strands(const PreparedMotif& prepared, const EncodedSequence& sequence,
                                             double threshold, std::int64_t max_hits) {
  std::vector<PassingWindow> passing;
  if (prepared.none_can_pass) return passing;
  RunningCap cap(max_hits);
  scan_strand(prepared, sequence.forward, false, threshold, cap, passing);
  scan_strand(prepared, sequence.reverse, true, threshold, cap, passing);
  return passing;
}

void scan_motif(const MotifRecord& motif, const EncodedSequence& sequence, const ScanOptions& options,
                MotifScan& scan) {
  const double threshold = options.min_relative_score;
  if (!scannable(motif, sequence)) return;
  scan.prepared = prepare(motif, threshold, resolve_kernel(options.kernel));
  const std::vector<PassingWindow> passing =
      scan_both_strands(scan.prepared, sequence, threshold, options.max_hits_per_motif);
  const int scale = pvalue_scale_for(scan.prepared.pwm);
  for (const RankedWindow& ranked : best_windows(passing, options.max_hits_per_motif)) {
    scan.candidates.push_back(make_candidate(scan.prepared, sequence, scale, ranked));
  }
}

// Below this many window positions (summed over motifs) one thread is quicker.
constexpr std::size_t kPositionsPerExtraThread = 1'000'000;

std::size_t thread_count(std::size_t work, std::size_t max_threads) {
  const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min({max_threads, hardware, 1 + work / kPositionsPerExtraThread}));
}

// Every window scored: both strands of every start position of every motif scanned.
std::uint64_t windows_tested(const std::vector<const MotifRecord*>& motifs, std::size_t length) {
  std::uint64_t tests = 0;
  for (const MotifRecord* motif : motifs) {
    const std::size_t width = motif->pfm.size();
    if (width == 0 || width > length) continue;
    tests += 2 * static_cast<std::uint64_t>(length - width + 1);
  }
  return tests;
}

// Positions in `origin` (filled with each candidate's motif and place) of the
// candidates that survive the clustering of all motifs' candidates.
std::vector<std::size_t> cluster_candidates(const std::vector<const MotifRecord*>& motifs,
                                            const std::vector<MotifScan>& scans,
                                            std::vector<std::pair<std::size_t, std::size_t>>& origin) {
  std::vector<std::string_view> family_names;
  for (const MotifRecord* motif : motifs) family_names.push_back(family_text(motif->name, motif->id));
  const FamilyTable families(family_names);
  std::vector<ClusterSpan> spans;
  for (std::size_t m = 0; m < scans.size(); ++m) {
    const auto width = static_cast<std::int64_t>(motifs[m]->pfm.size());
    for (std::size_t k = 0; k < scans[m].candidates.size(); ++k) {
      const Candidate& candidate = scans[m].candidates[k];
      spans.push_back({candidate.start, candidate.start + width - 1, candidate.relative_score, families.ids()[m]});
      origin.emplace_back(m, k);
    }
  }
  return cluster_survivors(spans, families);
}

std::int64_t lowest_scaled_score(const std::vector<Candidate>& candidates) {
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  for (const Candidate& candidate : candidates) lowest = std::min(lowest, candidate.scaled_score);
  return lowest;
}

// The distribution a motif's candidates read, unless the cache already holds one.
std::shared_ptr<const ScoreDistribution> distribution_for_candidates(const MotifScan& scan,
                                                                     const DistributionCache& distributions) {
  if (scan.candidates.empty()) return nullptr;
  const Matrix& pwm = scan.prepared.pwm;
  const std::int64_t lowest = lowest_scaled_score(scan.candidates);
  if (distributions.holds(pwm, kDefaultBackground, lowest)) return nullptr;
  return std::make_shared<const ScoreDistribution>(
      compute_score_distribution_from(pwm, lowest, kDefaultBackground, pvalue_scale_for(pwm)));
}

}  // namespace

std::vector<PassingWindow> passing_windows(const MotifRecord& motif, std::string_view seq, double min_relative_score,
                                           ScanKernel kernel) {
  kernel = resolve_kernel(kernel);
  const EncodedSequence sequence = encode(core::acgt_normalise(seq), kernel);
  if (!scannable(motif, sequence)) return {};
  return scan_both_strands(prepare(motif, min_relative_score, kernel), sequence, min_relative_score, 0);
}

std::vector<HitRecord> TfbsScanner::scan_sequence(std::string_view seq, const ScanOptions& options) {
  return scan(seq, options).hits;
}

ScanResult TfbsScanner::scan(std::string_view seq, const ScanOptions& options) {
  std::string cleaned = core::acgt_normalise(seq);
  if (cleaned.empty()) return {};
  SharedMotifList read_motifs;
  const MotifList* motifs = options.motifs;
  if (motifs == nullptr) {
    read_motifs = motif_reader_.parse_meme_file(options.meme_path);
    motifs = read_motifs.get();
  }
  if (motifs->empty()) return {};
  const std::vector<const MotifRecord*> chosen = motifs_to_scan(*motifs, options);
  if (chosen.empty()) return {};

  const EncodedSequence sequence = encode(std::move(cleaned), resolve_kernel(options.kernel));
  ScanResult result;
  result.n_tests = windows_tested(chosen, sequence.forward.letters.size());

  // Motifs are scanned independently (on several threads for large scans) and
  // their hits joined in motif order, so the result does not depend on timing.
  std::vector<MotifScan> scans(chosen.size());
  const std::size_t threads = thread_count(chosen.size() * sequence.forward.letters.size(), options.max_threads);
  pool_.run(chosen.size(), threads - 1,
            [&](std::size_t m) { scan_motif(*chosen[m], sequence, options, scans[m]); });

  // The clustering runs beside the motifs' distributions: each is worked out
  // from its motif's lowest candidate, which covers every survivor, as the
  // survivors are among the candidates.
  std::vector<std::size_t> survivor_places;
  std::vector<std::pair<std::size_t, std::size_t>> origin;  // (motif, place in its candidates)
  std::vector<std::shared_ptr<const ScoreDistribution>> worked_out(scans.size());
  pool_.run(scans.size() + 1, threads - 1, [&](std::size_t task) {
    if (task == 0) survivor_places = cluster_candidates(chosen, scans, origin);
    else worked_out[task - 1] = distribution_for_candidates(scans[task - 1], distribution_cache_);
  });
  // What the rest reads of each survivor, gathered once in survivor order (in
  // blocks on the scan threads: the candidates lie in their memory).
  std::vector<Survivor> survivors(survivor_places.size());
  constexpr std::size_t kSurvivorsPerBlock = 2048;
  pool_.run((survivors.size() + kSurvivorsPerBlock - 1) / kSurvivorsPerBlock, threads - 1, [&](std::size_t block) {
    const std::size_t end = std::min(survivors.size(), (block + 1) * kSurvivorsPerBlock);
    for (std::size_t k = block * kSurvivorsPerBlock; k < end; ++k) {
      const auto [m, place] = origin[survivor_places[k]];
      survivors[k].candidate = scans[m].candidates[place];
      survivors[k].motif = m;
    }
  });
  std::vector<std::vector<std::size_t>> survivors_of(scans.size());  // places in `survivors`
  for (std::size_t k = 0; k < survivors.size(); ++k) survivors_of[survivors[k].motif].push_back(k);

  // p-values are pure functions of matrix and window, so only the hits that
  // survive clustering need one. A window's p-value is read at its discretised
  // score (the sum of its letters' scaled entries), the grid of the
  // distribution, so the window's own bin always counts. Only motifs with
  // survivors look their distributions up in the cache, all in one look-up in
  // motif order, each covering at least the tail its lowest survivor reads.
  // Motifs whose distributions the cache held a moment ago come first, so
  // that they are found before this scan's own entries push them out.
  std::vector<DistributionCache::Request> requests;
  std::vector<std::size_t> requesting;  // motif of each request
  for (const bool held : {true, false}) {
    for (std::size_t m = 0; m < scans.size(); ++m) {
      if (survivors_of[m].empty() || (worked_out[m] == nullptr) != held) continue;
      std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
      for (const std::size_t k : survivors_of[m]) lowest = std::min(lowest, survivors[k].candidate.scaled_score);
      requests.push_back({&scans[m].prepared.pwm, lowest, std::move(worked_out[m])});
      requesting.push_back(m);
    }
  }
  const auto distributions = distribution_cache_.distributions(std::move(requests), kDefaultBackground);
  pool_.run(requesting.size(), threads - 1,
            [&](std::size_t r) { read_pvalues(*distributions[r], survivors_of[requesting[r]], survivors); });
  std::vector<std::optional<double>> p_values(survivors.size());
  for (std::size_t k = 0; k < survivors.size(); ++k) p_values[k] = survivors[k].p_value;
  const std::vector<std::optional<double>> q_values = benjamini_hochberg(p_values, result.n_tests);

  // The answer's order (start, then rounded score, highest first, ties in
  // cluster order), and the records made in it, a block per thread. The
  // survivors come by start already: only each run of one start is sorted.
  std::vector<std::size_t> placings(survivors.size());
  std::iota(placings.begin(), placings.end(), 0);
  const auto start_of = [&](std::size_t k) { return survivors[k].candidate.start; };
  for (auto run = placings.begin(); run != placings.end();) {
    const auto run_end = std::find_if(run, placings.end(), [&](std::size_t k) { return start_of(k) != start_of(*run); });
    std::stable_sort(run, run_end, [&](std::size_t a, std::size_t b) {
      return survivors[a].candidate.ranked.rounded_score > survivors[b].candidate.ranked.rounded_score;
    });
    run = run_end;
  }
  result.hits.resize(placings.size());
  constexpr std::size_t kHitsPerBlock = 2048;
  pool_.run((placings.size() + kHitsPerBlock - 1) / kHitsPerBlock, threads - 1, [&](std::size_t block) {
    const std::size_t end = std::min(placings.size(), (block + 1) * kHitsPerBlock);
    for (std::size_t place = block * kHitsPerBlock; place < end; ++place) {
      const std::size_t k = placings[place];
      HitRecord& hit = result.hits[place];
      hit = make_hit(scans[survivors[k].motif].prepared, sequence, survivors[k]);
      hit.q_value = *q_values[k];
    }
  });
  return result;
}

}  // namespace tavrel::tfbs
