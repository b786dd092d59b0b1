#include "tfbs/scan.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/sequence.hpp"
#include "core/text.hpp"

namespace tavrel::tfbs {

double round_to_four_places(double value) {
  if (!std::isfinite(value)) return value;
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

struct FamilyName {
  std::string_view text;
  std::size_t length = 0;  // code points
};

FamilyName family_name(const HitRecord& hit) {
  const std::string& name = hit.motif_name.empty() ? hit.motif_id : hit.motif_name;
  const std::string_view trimmed = core::trim_unicode(name);
  return {trimmed, core::count_code_points(trimmed)};
}

bool similar(const FamilyName& a, const FamilyName& b, std::size_t min_prefix) {
  if (a.text.empty() || b.text.empty()) return false;
  if (a.text == b.text) return true;
  if (a.length < min_prefix || b.length < min_prefix) return false;
  return a.text.starts_with(b.text) || b.text.starts_with(a.text);
}

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t find(std::size_t i) {
    std::size_t root = i;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[i] != root) i = std::exchange(parent_[i], root);
    return root;
  }
  void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<std::size_t> parent_;
};

// Links every pair of hits with similar names that share at least
// `min_overlap` positions. Hits are met in order of start, so only hits that
// still reach far enough to the right are compared.
void link_overlapping(const std::vector<HitRecord>& hits, std::int64_t min_overlap, DisjointSets& sets) {
  std::vector<FamilyName> names;
  names.reserve(hits.size());
  for (const HitRecord& hit : hits) names.push_back(family_name(hit));
  constexpr std::size_t kMinPrefix = 5;

  if (min_overlap <= 0) {  // every pair overlaps enough: compare them all
    for (std::size_t i = 0; i < hits.size(); ++i)
      for (std::size_t j = i + 1; j < hits.size(); ++j)
        if (similar(names[i], names[j], kMinPrefix)) sets.join(i, j);
    return;
  }
  std::vector<std::size_t> by_start(hits.size());
  std::iota(by_start.begin(), by_start.end(), 0);
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](std::size_t a, std::size_t b) { return hits[a].start < hits[b].start; });
  std::vector<std::size_t> active;
  for (const std::size_t j : by_start) {
    const std::int64_t reach = hits[j].start + min_overlap - 1;  // an earlier hit must end here or later
    std::erase_if(active, [&](std::size_t i) { return hits[i].end < reach; });
    for (const std::size_t i : active) {
      if (overlap_length(hits[i], hits[j]) >= min_overlap && similar(names[i], names[j], kMinPrefix)) sets.join(i, j);
    }
    active.push_back(j);
  }
}

}  // namespace

bool names_similar(const HitRecord& a, const HitRecord& b, std::size_t min_prefix) {
  return similar(family_name(a), family_name(b), min_prefix);
}

std::vector<std::size_t> cluster_survivors(const std::vector<HitRecord>& hits, std::int64_t min_overlap) {
  DisjointSets sets(hits.size());
  link_overlapping(hits, min_overlap, sets);
  // Clusters in order of their first member; the kept hit is the first with
  // the greatest rounded relative score.
  std::vector<std::size_t> best(hits.size(), hits.size());
  std::vector<std::size_t> kept;
  std::vector<std::size_t> cluster_of_root(hits.size(), hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const std::size_t root = sets.find(i);
    if (cluster_of_root[root] == hits.size()) {
      cluster_of_root[root] = kept.size();
      kept.push_back(i);
    } else if (hits[i].relative_score > hits[kept[cluster_of_root[root]]].relative_score) {
      kept[cluster_of_root[root]] = i;
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) {
    if (hits[a].start != hits[b].start) return hits[a].start < hits[b].start;
    return hits[a].relative_score > hits[b].relative_score;
  });
  return kept;
}

std::vector<HitRecord> deduplicate_overlapping_same_name(const std::vector<HitRecord>& hits,
                                                         std::int64_t min_overlap) {
  std::vector<HitRecord> kept;
  for (const std::size_t i : cluster_survivors(hits, min_overlap)) kept.push_back(hits[i]);
  return kept;
}

namespace {

// One motif made ready for scoring: its matrices, bounds and the pruning limits.
struct PreparedMotif {
  const MotifRecord* motif = nullptr;
  Matrix pwm;
  Matrix psm;
  ScoreBounds bounds;
  std::vector<double> table;   // pwm entries, row-major, 4 per row
  std::vector<double> limits;  // see prepare_limits
  bool exact_threshold = false;  // limits in use; otherwise every window is summed whole
  bool none_can_pass = false;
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

// limits[k]: a window whose sum after positions 0..k lies below it cannot reach
// the threshold, even with every later row's best entry. The margin covers the
// rounding of the partial sums, of the best remaining sum and of this
// subtraction, so a pruned window provably fails; windows inside the margin are
// summed whole. The last limit is the passing score itself.
void prepare_limits(PreparedMotif& prepared, double threshold) {
  const std::size_t width = prepared.pwm.size();
  const bool finite_matrix = std::all_of(prepared.table.begin(), prepared.table.end(),
                                         [](double entry) { return std::isfinite(entry); });
  if (!finite_matrix || !std::isfinite(prepared.bounds.lower) || !std::isfinite(prepared.bounds.range)) return;
  if (!passes(std::numeric_limits<double>::infinity(), prepared.bounds, threshold)) {
    prepared.none_can_pass = true;
    return;
  }
  prepared.exact_threshold = true;
  const double passing = smallest_passing_score(prepared.bounds, threshold);
  prepared.limits.assign(width, -std::numeric_limits<double>::infinity());
  prepared.limits[width - 1] = passing;
  if (!std::isfinite(passing)) return;
  double magnitude = 0.0;
  for (const MatrixRow& row : prepared.pwm) {
    magnitude += std::max({std::fabs(row[0]), std::fabs(row[1]), std::fabs(row[2]), std::fabs(row[3])});
  }
  const double margin = (4.0 * static_cast<double>(width) + 16.0) * (magnitude + std::fabs(passing) + 1.0) *
                        std::numeric_limits<double>::epsilon();
  double best_remaining = 0.0;
  for (std::size_t k = width - 1; k-- > 0;) {
    const MatrixRow& row = prepared.pwm[k + 1];
    best_remaining += std::max({row[0], row[1], row[2], row[3]});
    prepared.limits[k] = passing - best_remaining - margin;
  }
}

PreparedMotif prepare(const MotifRecord& motif, double threshold) {
  PreparedMotif prepared;
  prepared.motif = &motif;
  prepared.pwm = pfm_to_pwm(motif.pfm);
  prepared.psm = pfm_to_psm(motif.pfm, kRelativePenalty);
  prepared.bounds = score_bounds(prepared.pwm);
  for (const MatrixRow& row : prepared.pwm) prepared.table.insert(prepared.table.end(), row.begin(), row.end());
  prepare_limits(prepared, threshold);
  return prepared;
}

// Letters as 2-bit codes; the reverse strand is 3 - code, read backwards.
struct EncodedSequence {
  std::string text;
  std::vector<std::uint8_t> forward;
  std::vector<std::uint8_t> reverse;
};

EncodedSequence encode(std::string cleaned) {
  EncodedSequence encoded;
  encoded.forward.reserve(cleaned.size());
  for (const char letter : cleaned) encoded.forward.push_back(static_cast<std::uint8_t>(base_index(letter)));
  encoded.reverse.assign(encoded.forward.rbegin(), encoded.forward.rend());
  for (std::uint8_t& code : encoded.reverse) code = static_cast<std::uint8_t>(3 - code);
  encoded.text = std::move(cleaned);
  return encoded;
}

struct PassingWindow {
  std::int64_t index = 0;  // start index on its own strand
  bool reverse = false;
  double score = 0.0;
};

double window_score(const std::vector<double>& table, const std::uint8_t* codes, std::size_t width) {
  double sum = 0.0;
  for (std::size_t k = 0; k < width; ++k) sum += table[k * 4 + codes[k]];
  return sum;
}

void scan_strand(const PreparedMotif& prepared, const std::vector<std::uint8_t>& codes, bool reverse,
                 double threshold, std::vector<PassingWindow>& passing) {
  const std::size_t width = prepared.pwm.size();
  const std::size_t last_start = codes.size() - width;
  const double* table = prepared.table.data();
  if (prepared.exact_threshold) {
    const double* limits = prepared.limits.data();
    for (std::size_t i = 0; i <= last_start; ++i) {
      const std::uint8_t* window = codes.data() + i;
      double sum = 0.0;
      std::size_t k = 0;
      for (; k < width; ++k) {
        sum += table[k * 4 + window[k]];
        if (sum < limits[k]) break;
      }
      if (k == width) passing.push_back({static_cast<std::int64_t>(i), reverse, sum});
    }
    return;
  }
  for (std::size_t i = 0; i <= last_start; ++i) {
    const double sum = window_score(prepared.table, codes.data() + i, width);
    if (passes(sum, prepared.bounds, threshold)) passing.push_back({static_cast<std::int64_t>(i), reverse, sum});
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

HitRecord make_hit(const PreparedMotif& prepared, const EncodedSequence& sequence, const RankedWindow& ranked) {
  const std::int64_t width = static_cast<std::int64_t>(prepared.pwm.size());
  const std::int64_t length = static_cast<std::int64_t>(sequence.forward.size());
  const PassingWindow& window = ranked.window;
  const auto& codes = window.reverse ? sequence.reverse : sequence.forward;
  const double psm_total = psm_window_sum(prepared.psm, codes.data() + window.index);
  HitRecord hit;
  hit.motif_id = prepared.motif->id;
  hit.motif_name = prepared.motif->name;
  hit.start = window.reverse ? length - window.index - width + 1 : window.index + 1;
  hit.end = hit.start + width - 1;
  hit.strand = window.reverse ? '-' : '+';
  hit.score = ranked.rounded_score;
  hit.match = sequence.text.substr(static_cast<std::size_t>(hit.start - 1), static_cast<std::size_t>(width));
  hit.relative_score = round_to_four_places((window.score - prepared.bounds.lower) / prepared.bounds.range);
  hit.psm_score = round_to_four_places(psm_total);
  hit.avg_psm_score = round_to_four_places(psm_total / static_cast<double>(width));
  return hit;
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

}  // namespace

std::vector<HitRecord> TfbsScanner::scan_sequence(std::string_view seq, const ScanOptions& options) {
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

  const EncodedSequence sequence = encode(std::move(cleaned));
  const std::size_t length = sequence.forward.size();
  const double threshold = options.min_relative_score;

  std::vector<PreparedMotif> prepared;
  std::vector<HitRecord> hits;
  std::vector<std::size_t> hit_motif;  // index into `prepared`
  std::vector<double> hit_raw_score;   // unrounded log-odds score
  std::vector<PassingWindow> passing;
  for (const MotifRecord* motif : chosen) {
    if (motif->pfm.empty() || length < motif->pfm.size()) continue;
    PreparedMotif ready = prepare(*motif, threshold);
    if (ready.none_can_pass) continue;
    passing.clear();
    scan_strand(ready, sequence.forward, false, threshold, passing);
    scan_strand(ready, sequence.reverse, true, threshold, passing);
    if (passing.empty()) continue;
    for (const RankedWindow& ranked : best_windows(passing, options.max_hits_per_motif)) {
      hits.push_back(make_hit(ready, sequence, ranked));
      hit_motif.push_back(prepared.size());
      hit_raw_score.push_back(ranked.window.score);
    }
    prepared.push_back(std::move(ready));
  }

  // p-values are pure functions of matrix and score, so only the hits that
  // survive clustering need one; each motif's distribution is fetched once.
  const std::vector<std::size_t> survivors = cluster_survivors(hits);
  std::vector<std::shared_ptr<const ScoreDistribution>> distributions(prepared.size());
  std::vector<std::optional<double>> p_values;
  p_values.reserve(survivors.size());
  for (const std::size_t i : survivors) {
    auto& distribution = distributions[hit_motif[i]];
    if (!distribution) distribution = distribution_cache_.distribution(prepared[hit_motif[i]].pwm);
    p_values.push_back(pvalue_from_distribution(*distribution, hit_raw_score[i]));
  }
  const std::vector<std::optional<double>> q_values = benjamini_hochberg(p_values);

  std::vector<HitRecord> result;
  result.reserve(survivors.size());
  for (std::size_t k = 0; k < survivors.size(); ++k) {
    HitRecord& hit = hits[survivors[k]];
    hit.p_value = *p_values[k];
    hit.q_value = *q_values[k];
    result.push_back(std::move(hit));
  }
  std::stable_sort(result.begin(), result.end(), [](const HitRecord& a, const HitRecord& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.score > b.score;
  });
  return result;
}

}  // namespace tavrel::tfbs
