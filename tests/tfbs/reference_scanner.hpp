/*
 * Turns a text and a motif list into the sorted hits a scanner must report. The text is cleaned
 * first, then each chosen motif is scored on both strands, and windows that reach the threshold
 * become hits with rounded scores and a p-value. Each motif's hits are cut to the cap before hits
 * of all motifs are clustered, and q-values are computed last, from the survivors' p-values but
 * the count of all windows scored. Window letters index matrix columns directly, so the cleaning
 * has to come before any scoring.
 */
#pragma once
// A literal scanner for differential tests and benchmarks: every window summed
// whole, every pair of hits compared, the distribution built bin by bin, no
// caches beyond one call. Slow on purpose; it shares nothing with the unit but
// the record types.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tfbs/motifs.hpp"
#include "tfbs/scan.hpp"

namespace tavrel::tfbs::reference {

// Compensated sum: c gathers the low-order part that each addition loses, taken from whichever
// operand is smaller. For 1, 1e100, 1, -1e100 the plain sum ends at 0 while c holds 2, so the
// result is 2.
inline double neumaier(const std::vector<double>& values) {
  double sum = 0.0, c = 0.0;
  for (double x : values) {
    double t = sum + x;
    if (std::fabs(sum) >= std::fabs(x)) c += (sum - t) + x;
    else c += (x - t) + sum;
    sum = t;
  }
  // An infinite input turns c into NaN through inf - inf; leaving c out then keeps the infinite
  // sum.
  if (c != 0.0 && std::isfinite(c)) sum += c;
  return sum;
}

// printf rounds the exact binary value, halves to even; strtod reads it back.
inline double round4(double value) {
  // The largest double prints 309 digits before the point, so 400 characters hold any finite value
  // with its sign and four decimals.
  char text[400];
  std::snprintf(text, sizeof text, "%.4f", value);
  return std::strtod(text, nullptr);
}

// Gives -1 for a letter outside ACGT. score and pvalue index with the result unchecked, so their
// windows must hold these four letters alone.
inline int column(char letter) {
  static const std::string order = "ACGT";
  const auto found = order.find(letter);
  return found == std::string::npos ? -1 : static_cast<int>(found);
}

// Log-odds against a background of 0.25, with 0.25 added to each letter. The row {0.7, 0.1, 0.1,
// 0.1} has total 2, so its first entry is log2(0.475 / 0.25), about 0.93. Entries below 0.01 are
// tested before the 0.25 is added and get the flat penalty -10.
inline Matrix pwm_of(const Matrix& pfm) {
  Matrix pwm;
  for (const auto& row : pfm) {
    const double total = neumaier({row[0], row[1], row[2], row[3]}) + 4 * 0.25;
    MatrixRow out{};
    for (int j = 0; j < 4; ++j) {
      if (row[j] < 0.01) { out[j] = -10.0; continue; }
      const double p = (row[j] + 0.25) / total;
      out[j] = p <= 0 ? -10.0 : std::log2(p / 0.25);
    }
    pwm.push_back(out);
  }
  return pwm;
}

// Each entry as a share of its row's largest, so the best letter scores 1; entries below 0.01, and
// whole rows without a positive value, score -2.
inline Matrix psm_of(const Matrix& pfm) {
  Matrix psm;
  for (const auto& row : pfm) {
    const double m = std::max({row[0], row[1], row[2], row[3]});
    MatrixRow out{};
    for (int j = 0; j < 4; ++j) out[j] = m <= 0 ? -2.0 : (row[j] < 0.01 ? -2.0 : row[j] / m);
    psm.push_back(out);
  }
  return psm;
}

// Adds from the first position to the last without compensation. Another order could change the
// last bits, which a bit-for-bit comparison would show.
inline double score(const Matrix& matrix, const std::string& window) {
  double sum = 0.0;
  for (std::size_t i = 0; i < window.size(); ++i) sum += matrix[i][column(window[i])];
  return sum;
}

// masses[k] is the probability that a random word's scaled score is lower + k. It stays empty when
// the bin limit is passed, and pvalue then answers 1.
struct Distribution {
  long long lower = 0;
  int scale = 100;
  std::vector<std::array<long long, 4>> scaled;
  std::vector<double> masses;
};

// Rounds each entry to whole steps of 1/scale and resets lower and upper to the smallest and
// largest total a word can reach. At scale 1000 an entry of -10 becomes -10000.
inline std::vector<std::array<long long, 4>> scaled_rows(const Matrix& pwm, int scale, long long& lower,
                                                         long long& upper) {
  std::vector<std::array<long long, 4>> scaled;
  lower = 0;
  upper = 0;
  for (const auto& row : pwm) {
    std::array<long long, 4> s{};
    for (int j = 0; j < 4; ++j) s[j] = static_cast<long long>(std::nearbyint(row[j] * scale));
    lower += *std::min_element(s.begin(), s.end());
    upper += *std::max_element(s.begin(), s.end());
    scaled.push_back(s);
  }
  return scaled;
}

// 1/1000 for motifs of at most ten rows within the bin limit, else 1/100.
inline int scale_of(const Matrix& pwm) {
  if (pwm.empty() || pwm.size() > 10) return 100;
  long long lower = 0, upper = 0;
  scaled_rows(pwm, 1000, lower, upper);
  return upper - lower + 1 <= 500000 ? 1000 : 100;
}

// Partial sums as offsets from the running lower bound: no mass leaves the range.
inline Distribution distribution_of(const Matrix& pwm) {
  Distribution d;
  d.scale = scale_of(pwm);
  long long lower = 0, upper = 0;
  d.scaled = scaled_rows(pwm, d.scale, lower, upper);
  d.lower = lower;
  const long long bins = upper - lower + 1;
  if (bins < 1 || bins > 500000) return d;
  std::vector<double> masses(1, 1.0);
  for (const auto& row : d.scaled) {
    const long long low = *std::min_element(row.begin(), row.end());
    const long long high = *std::max_element(row.begin(), row.end());
    // The row's span widens the range. From one bin, the scaled row {132, -1000, -1000, -1000}
    // gives 1133 bins, with 0.75 in the first and 0.25 in the last.
    std::vector<double> next(masses.size() + (high - low), 0.0);
    for (std::size_t s = 0; s < masses.size(); ++s) {
      if (!(masses[s] > 0)) continue;
      for (int b = 0; b < 4; ++b) next[s + (row[b] - low)] += masses[s] * 0.25;
    }
    masses = next;
  }
  d.masses = masses;
  return d;
}

// p-value at the window's discretised score: the sum of its letters' scaled entries.
inline double pvalue(const Distribution& d, const std::string& window) {
  if (d.masses.empty()) return 1.0;
  long long scaled = 0;
  for (std::size_t i = 0; i < window.size(); ++i) scaled += d.scaled[i][column(window[i])];
  // Bin 0 gives the whole mass, and an index one past the last bin gives an empty tail and so 0.
  long long index = std::max(0LL, std::min(scaled - d.lower, static_cast<long long>(d.masses.size())));
  const std::vector<double> tail(d.masses.begin() + index, d.masses.end());
  return std::max(0.0, std::min(1.0, neumaier(tail)));
}

// n is the number of tests: every window scored.
inline std::vector<double> bh(const std::vector<double>& p, std::size_t n) {
  // Goes from the largest p-value down, and the running minimum keeps q from falling as p grows.
  // For 0.01, 0.03, 0.04 with n = 3 the quotients are 0.03, 0.045, 0.04, so q is 0.03, 0.04, 0.04.
  const std::size_t m = p.size();
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return p[a] < p[b]; });
  std::vector<double> q(m);
  double running = 1.0;
  for (std::size_t k = m; k >= 1; --k) {
    const std::size_t i = order[k - 1];
    const double value = std::min(1.0, (p[i] * static_cast<double>(n)) / static_cast<double>(k));
    running = std::min(running, value);
    q[i] = running;
  }
  return q;
}

// The id replaces an empty name but not a blank one, which trims to nothing and so matches no
// other hit.
inline std::string trimmed_name(const HitRecord& h) {
  std::string name = h.motif_name.empty() ? h.motif_id : h.motif_name;
  const auto first = name.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return "";
  return name.substr(first, name.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

// A prefix counts when both names have at least five characters: STAT1 matches STAT1::STAT2, but
// SOX2 does not match SOX21.
inline bool similar(const HitRecord& a, const HitRecord& b) {
  const std::string x = trimmed_name(a), y = trimmed_name(b);
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  return x.size() >= 5 && y.size() >= 5 && (x.rfind(y, 0) == 0 || y.rfind(x, 0) == 0);
}

// Union-find over all pairs, so hits that do not overlap each other still share a cluster when a
// third links them. Strand and motif id are not compared.
inline std::vector<HitRecord> cluster(const std::vector<HitRecord>& hits) {
  const std::size_t n = hits.size();
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](std::size_t i) {
    std::size_t r = i;
    while (parent[r] != r) r = parent[r];
    // Points the nodes on the path straight at the root, which shortens later lookups.
    while (parent[i] != r) { std::size_t up = parent[i]; parent[i] = r; i = up; }
    return r;
  };
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const long long overlap = std::max<long long>(0, std::min(hits[i].end, hits[j].end) -
                                                           std::max(hits[i].start, hits[j].start) + 1);
      if (overlap >= 3 && similar(hits[i], hits[j])) parent[find(i)] = find(j);
    }
  std::vector<std::size_t> roots;
  std::map<std::size_t, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = find(i);
    if (!members.count(r)) roots.push_back(r);
    members[r].push_back(i);
  }
  std::vector<HitRecord> kept;
  for (std::size_t r : roots) {
    std::size_t best = members[r][0];
    // The strict comparison leaves ties with the earliest hit in input order.
    for (std::size_t i : members[r]) if (hits[i].relative_score > hits[best].relative_score) best = i;
    kept.push_back(hits[best]);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const HitRecord& a, const HitRecord& b) {
    return a.start != b.start ? a.start < b.start : a.relative_score > b.relative_score;
  });
  return kept;
}

inline std::string revcomp(const std::string& s) {
  std::string out(s.rbegin(), s.rend());
  for (char& c : out) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : c == 'G' ? 'C' : c;
  return out;
}

struct Options {
  double min_relative_score = 0.9;
  long long max_hits_per_motif = 50;
  std::optional<long long> max_motifs;
  std::optional<std::unordered_set<std::string>> filter;
};

inline std::vector<HitRecord> scan(const std::string& text, const MotifList& all, const Options& o = {}) {
  std::string seq;
  for (char c : text) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == 'U') u = 'T';
    if (column(u) >= 0) seq.push_back(u);
  }
  if (seq.empty() || all.empty()) return {};
  std::vector<const MotifRecord*> motifs;
  for (const auto& m : all) if (!o.filter || o.filter->count(m.id)) motifs.push_back(&m);
  if (motifs.empty()) return {};
  if (o.max_motifs && *o.max_motifs > 0 && motifs.size() > static_cast<std::size_t>(*o.max_motifs))
    motifs.resize(*o.max_motifs);
  const std::string rc = revcomp(seq);
  const long long L = static_cast<long long>(seq.size());
  std::vector<HitRecord> all_hits;
  struct Pending { HitRecord hit; double raw; };
  for (const MotifRecord* m : motifs) {
    if (m->pfm.empty()) continue;
    const Matrix pwm = pwm_of(m->pfm), psm = psm_of(m->pfm);
    const long long w = static_cast<long long>(pwm.size());
    if (L < w) continue;
    std::vector<double> lows, highs;
    for (const auto& r : pwm) {
      lows.push_back(std::min({r[0], r[1], r[2], r[3]}));
      highs.push_back(std::max({r[0], r[1], r[2], r[3]}));
    }
    const double lower = neumaier(lows), upper = neumaier(highs);
    double range = upper - lower;
    // A motif whose letters all score alike has no range; dividing by 1 gives relative score 0
    // instead of NaN.
    if (range <= 0) range = 1.0;
    std::optional<Distribution> dist;
    std::vector<Pending> hits;
    for (int strand = 0; strand < 2; ++strand) {
      const std::string& source = strand == 0 ? seq : rc;
      for (long long i = 0; i + w <= L; ++i) {
        const std::string window = source.substr(i, w);
        const double s = score(pwm, window);
        const double rel = (s - lower) / range;
        // Written as a negation so that a NaN score is dropped as well.
        if (!(rel >= o.min_relative_score)) continue;
        const double psm_total = score(psm, window);
        if (!dist) dist = distribution_of(pwm);
        HitRecord h;
        h.motif_id = m->id;
        h.motif_name = m->name;
        // Reverse windows are reported in forward coordinates, counted from 1 in the cleaned
        // sequence: with L = 10, w = 4 and i = 0 the hit spans 7 to 10.
        h.start = strand == 0 ? i + 1 : L - i - w + 1;
        h.end = strand == 0 ? i + w : L - i;
        h.strand = strand == 0 ? '+' : '-';
        h.score = round4(s);
        h.match = strand == 0 ? window : revcomp(window);
        h.relative_score = round4(rel);
        h.psm_score = round4(psm_total);
        h.avg_psm_score = round4(psm_total / w);
        h.p_value = pvalue(*dist, window);
        hits.push_back({h, s});
      }
    }
    // Compares the rounded scores. Being stable, it leaves forward hits before reverse ones on
    // ties, which decides who survives the cap.
    std::stable_sort(hits.begin(), hits.end(), [](const Pending& a, const Pending& b) { return a.hit.score > b.hit.score; });
    if (static_cast<long long>(hits.size()) > o.max_hits_per_motif) hits.resize(std::max<long long>(0, o.max_hits_per_motif));
    for (auto& p : hits) all_hits.push_back(p.hit);
  }
  std::vector<HitRecord> clustered = cluster(all_hits);
  std::vector<double> p;
  for (const auto& h : clustered) p.push_back(h.p_value);
  std::size_t tests = 0;
  for (const MotifRecord* m : motifs) {
    const long long w = static_cast<long long>(m->pfm.size());
    // Two strands of L - w + 1 windows each, whether or not a window passed.
    if (w > 0 && w <= L) tests += 2 * static_cast<std::size_t>(L - w + 1);
  }
  const std::vector<double> q = bh(p, tests);
  for (std::size_t i = 0; i < clustered.size(); ++i) clustered[i].q_value = q[i];
  // cluster broke ties at one start by relative score; the final order uses the score itself.
  std::stable_sort(clustered.begin(), clustered.end(), [](const HitRecord& a, const HitRecord& b) {
    return a.start != b.start ? a.start < b.start : a.score > b.score;
  });
  return clustered;
}

}  // namespace tavrel::tfbs::reference
