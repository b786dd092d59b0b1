/*
 * Turns a CSV list of named sequences into feature annotations on a searched sequence. Definitions
 * are read row by row, then prepared once as a library that holds both orientations of each usable
 * sequence together with strand and colour. Detection normalises the searched text, matches every
 * orientation in one search, labels the hits from the prepared features and finally merges
 * near-duplicates of the same name. The order of the orientations, listed then reverse, is shared
 * between preparation and detection, which maps result positions back to features by it.
 */
#include "analysis/features.hpp"

#include <algorithm>

#include "core/csv.hpp"
#include "core/palette.hpp"
#include "core/sequence.hpp"
#include "core/text.hpp"

namespace tavrel::analysis {
namespace {

std::string remove_spaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

}  // namespace

std::vector<FeatureDefinition> load_feature_definitions(const std::filesystem::path& csv_path) {
  const core::CsvFile file = core::read_csv_file(csv_path);
  std::vector<FeatureDefinition> definitions;
  if (file.status != core::CsvFileStatus::ok) return definitions;
  for (const core::CsvRecord& record : file.records) {
    // Tested before trimming, so a name made only of blanks passes and ends up empty; detection
    // then labels its matches by their range.
    if (record.empty() || record[0].empty()) continue;
    std::string name(core::trim_unicode(record[0]));
    if (name.starts_with("#")) continue;
    if (record.size() < 4) continue;
    std::string seq = remove_spaces(core::to_upper_ascii(core::trim_unicode(record[3])));
    if (seq.empty()) continue;
    definitions.push_back({std::move(name), std::string(core::trim_unicode(record[1])),
                           std::string(core::trim_unicode(record[2])), std::move(seq)});
  }
  return definitions;
}

std::vector<IdentityMatch> sliding_identity_matches(std::string_view text, std::string_view pattern,
                                                    double min_identity) {
  return SlidingMatcher(text).matches(pattern, min_identity);
}

// Shared length over the length of the stretch covering both ranges, ends inclusive, hence the +
// 1. For 1..100 and 11..110 that is 90 / 110, about 0.82, enough to merge.
double overlap_fraction(long long start1, long long end1, long long start2, long long end2) {
  const long long intersection = std::min(end1, end2) - std::max(start1, start2) + 1;
  if (intersection <= 0) return 0.0;
  const long long span = std::max(end1, end2) - std::min(start1, start2) + 1;
  return static_cast<double>(intersection) / static_cast<double>(span);
}

std::vector<FeatureMatch> merge_near_duplicates(std::vector<FeatureMatch> matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const FeatureMatch& a, const FeatureMatch& b) {
    if (a.name != b.name) return a.name < b.name;  // byte order of UTF-8 is code point order
    if (a.start != b.start) return a.start < b.start;
    return a.end < b.end;
  });
  std::vector<FeatureMatch> kept;
  // Each match is compared only with the last one kept, which may already have been replaced by a
  // better one, so a chain of shifted matches is judged against the current survivor and not the
  // first.
  for (FeatureMatch& match : matches) {
    if (!kept.empty()) {
      FeatureMatch& last = kept.back();
      if (match.name == last.name &&
          overlap_fraction(match.start, match.end, last.start, last.end) >= kMergeOverlapFraction) {
        // A tie keeps the earlier match. As the sort is stable, a feature equal to its own reverse
        // complement stays on its listed strand.
        if (match.identity > last.identity) last = std::move(match);
        continue;
      }
    }
    kept.push_back(std::move(match));
  }
  return kept;
}

namespace {

std::vector<PreparedFeature> prepared_features(const std::vector<FeatureDefinition>& definitions) {
  std::vector<PreparedFeature> features;
  for (std::size_t index = 0; index < definitions.size(); ++index) {
    const FeatureDefinition& definition = definitions[index];
    std::string listed = core::acgt_normalise(definition.seq);
    if (listed.empty()) continue;
    const bool listed_on_reverse = core::to_lower_ascii(core::trim_unicode(definition.strand_info)) == "-";
    // Must be made before `listed` is moved into its pattern below.
    std::string reverse = core::reverse_complement(listed);
    features.push_back({definition.name, definition.description, std::string(core::palette_color(index)),
                        PreparedPattern(std::move(listed)), PreparedPattern(std::move(reverse)),
                        listed_on_reverse ? "-" : "+", listed_on_reverse ? "+" : "-"});
  }
  return features;
}

// Both orientations of every feature, in the order their matches are listed.
std::vector<const PreparedPattern*> both_orientations(const std::vector<PreparedFeature>& features) {
  std::vector<const PreparedPattern*> patterns;
  for (const PreparedFeature& feature : features) patterns.insert(patterns.end(), {&feature.listed, &feature.reverse});
  return patterns;
}

}  // namespace

// Relies on the members' declaration order: the features are built from the stored definitions,
// and the matcher keeps pointers into `features_`, which must not be resized or moved afterwards.
FeatureLibrary::FeatureLibrary(std::vector<FeatureDefinition> definitions)
    : definitions_(std::move(definitions)),
      features_(prepared_features(definitions_)),
      matcher_(both_orientations(features_), kDefaultMinIdentity) {}

std::vector<FeatureMatch> detect_features_in_sequence(std::string_view seq, const FeatureLibrary& library,
                                                      double min_identity) {
  const std::string text = core::acgt_normalise(seq);
  if (text.empty() || library.features().empty()) return {};
  // Both orientations of every feature in one search.
  const std::vector<std::vector<IdentityMatch>> hits =
      min_identity == library.matcher().min_identity()
          ? library.matcher().matches(text)
          : SlidingMatcher(text).matches(both_orientations(library.features()), min_identity);
  std::vector<FeatureMatch> raw;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // Hits come in pairs per feature: i = 6 is the listed orientation of feature 3, i = 7 its
    // reverse.
    const PreparedFeature& feature = library.features()[i / 2];
    const std::string& strand = i % 2 == 0 ? feature.listed_strand : feature.reverse_strand;
    for (const IdentityMatch& hit : hits[i]) {
      std::string name =
          feature.name.empty() ? std::to_string(hit.start) + "-" + std::to_string(hit.end) : feature.name;
      raw.push_back({hit.start, hit.end, std::move(name), feature.color, strand, feature.description, hit.identity});
    }
  }
  if (raw.empty()) return {};
  return merge_near_duplicates(std::move(raw));
}

std::vector<FeatureMatch> detect_features_in_sequence(std::string_view seq,
                                                      const std::vector<FeatureDefinition>& definitions,
                                                      double min_identity) {
  // Prepares the whole library for this one call; repeated searches are cheaper with a
  // FeatureLibrary that is kept.
  return detect_features_in_sequence(seq, FeatureLibrary(definitions), min_identity);
}

}  // namespace tavrel::analysis
