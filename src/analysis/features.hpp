#pragma once
// Feature detection: library sequences slid along a sequence in both
// orientations, windows of at least 85% identity, near-duplicates merged.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/features_matcher.hpp"

namespace tavrel::analysis {

inline constexpr double kDefaultMinIdentity = 0.85;
inline constexpr double kMergeOverlapFraction = 0.8;

struct FeatureDefinition {
  std::string name;
  std::string description;
  std::string strand_info;
  std::string seq;  // upper case, spaces removed; may still hold other characters
};

struct FeatureMatch {
  long long start = 0;
  long long end = 0;
  std::string name;
  std::string color;
  std::string strand;
  std::string description;
  double identity = 0.0;
  bool operator==(const FeatureMatch&) const = default;
};

// The library's definitions in file order; empty when the file is missing or unreadable.
std::vector<FeatureDefinition> load_feature_definitions(const std::filesystem::path& csv_path);

// One definition made ready for matching: its sequence ACGT-normalised in
// both orientations, with the strand and colour each orientation's matches get.
struct PreparedFeature {
  std::string name;
  std::string description;
  std::string color;
  PreparedPattern listed;   // the normalised listed sequence
  PreparedPattern reverse;  // its reverse complement
  std::string listed_strand;
  std::string reverse_strand;
};

// The definitions with the work that does not depend on the searched sequence
// done once; definitions whose sequence normalises to nothing are left out
// (their colour index stays used).
class FeatureLibrary {
 public:
  explicit FeatureLibrary(std::vector<FeatureDefinition> definitions);
  // The matcher refers to the features' patterns.
  FeatureLibrary(const FeatureLibrary&) = delete;
  FeatureLibrary& operator=(const FeatureLibrary&) = delete;

  const std::vector<FeatureDefinition>& definitions() const { return definitions_; }
  const std::vector<PreparedFeature>& features() const { return features_; }
  // Every feature's listed sequence, then its reverse complement, made ready
  // for short texts at the default identity.
  const ShortTextMatcher& matcher() const { return matcher_; }

 private:
  std::vector<FeatureDefinition> definitions_;
  std::vector<PreparedFeature> features_;
  ShortTextMatcher matcher_;
};

// Every ungapped window of `pattern` along `text` whose identity reaches
// `min_identity`, in window order. Exact: the same windows and identity values as
// comparing every window position by position, found through a q-gram filter.
// To search one text for many patterns at once, use SlidingMatcher.
std::vector<IdentityMatch> sliding_identity_matches(std::string_view text, std::string_view pattern,
                                                    double min_identity = kDefaultMinIdentity);

// The whole detection on an uncleaned sequence text.
std::vector<FeatureMatch> detect_features_in_sequence(std::string_view seq, const FeatureLibrary& library,
                                                      double min_identity = kDefaultMinIdentity);
std::vector<FeatureMatch> detect_features_in_sequence(std::string_view seq,
                                                      const std::vector<FeatureDefinition>& definitions,
                                                      double min_identity = kDefaultMinIdentity);

// Keeps, among consecutive matches of one name overlapping by 80% or more, the
// one of highest identity (the earlier on a tie). Sorts by (name, start, end).
std::vector<FeatureMatch> merge_near_duplicates(std::vector<FeatureMatch> matches);

double overlap_fraction(long long start1, long long end1, long long start2, long long end2);

}  // namespace tavrel::analysis
