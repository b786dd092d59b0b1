#pragma once
// The binding-site search behind the endpoint: motif file choice, the path
// guard, the species filter through the JASPAR matrix listing, and the scan.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/limits.hpp"
#include "core/locations.hpp"
#include "tfbs/scan.hpp"

namespace tavrel::tfbs {

// The JASPAR REST host: the one place it is named.
inline constexpr const char* kJasparRestHost = "jaspar.elixir.no";
inline constexpr std::chrono::seconds kJasparTimeout{60};
inline constexpr const char* kDefaultMotifFileName = "All Human TF PFMs.MEME.txt";
// A chosen motif file larger than this is answered as if it were missing.
inline constexpr std::uint64_t kMaxMotifFileBytes = 64u * 1024u * 1024u;

// The tuning values of a search, as a request may set them.
inline constexpr core::LimitedNumber kMinRelativeScore{.fallback = 0.9, .smallest = 0.0, .largest = 1.0};
inline constexpr core::LimitedInteger kMaxHitsPerMotif{.fallback = 50, .smallest = 10, .largest = 500};
// Without a limit every motif is scanned; the fallback is not used.
inline constexpr core::LimitedInteger kMaxMotifs{.fallback = 2000, .smallest = 1, .largest = 2000};

// The scientific name for a species key ("human", "mouse", "rat"); nullopt otherwise.
std::optional<std::string_view> jaspar_species_name(std::string_view species_key);

// True when `path` resolves (links followed, "." and ".." resolved, missing
// components kept as written, relative paths taken against the working
// directory) to `base` or below it. Empty texts and unresolvable paths give false.
bool is_path_under_base(const std::string& path, const std::filesystem::path& base);

using MatrixIdSet = std::unordered_set<std::string>;

// Matrix identifiers per species, listed page by page from the JASPAR REST API
// and kept for the life of the process once a listing has completed.
class SpeciesIdCache {
 public:
  // `base_url` is scheme and host without a trailing slash; tests point it at a
  // local server, the service always uses the JASPAR host over HTTPS.
  explicit SpeciesIdCache(std::string base_url = std::string("https://") + kJasparRestHost)
      : base_url_(std::move(base_url)) {}

  // The identifiers of the species, or nullptr when the key is unknown or the
  // listing failed (nothing is stored then, so the next call tries again).
  std::shared_ptr<const MatrixIdSet> fetch_jaspar_matrix_ids_for_species(const std::string& species_key);

 private:
  std::optional<MatrixIdSet> list_species(std::string_view scientific_name) const;
  std::optional<std::string> next_page_url(const std::string& next) const;

  const std::string base_url_;
  std::mutex mutex_;  // guards cache_ only; the listing runs outside it
  std::map<std::string, std::shared_ptr<const MatrixIdSet>, std::less<>> cache_;
};

struct SearchSettings {
  std::string jaspar_base_url = std::string("https://") + kJasparRestHost;
  std::size_t distribution_cache_capacity = kMaxCacheSize;
};

// A request with its values already converted and limited.
struct SearchQuery {
  std::string sequence;  // trimmed, uncleaned
  double min_relative_score = kMinRelativeScore.fallback;
  std::int64_t max_hits_per_motif = kMaxHitsPerMotif.fallback;
  std::optional<std::int64_t> max_motifs;
  std::string species;                   // trimmed, lower case; "" when missing
  std::optional<std::string> meme_path;  // set when the client gave one
  bool meme_path_not_text = false;       // given, but not a string: fails once it is chosen
};

struct SearchOutcome {
  std::vector<HitRecord> hits;
  std::uint64_t n_tests = 0;  // windows scored, the n of the q-values
  std::optional<std::string> rejection;  // a 400 answer's message
};

enum class MotifFileChoice { species_file, given_path, default_file, none };

// Which motif file a request scans: the species file for a known species when
// it exists, else the client's path, else (for a known species only) the default file.
MotifFileChoice choose_motif_file(bool species_known, bool species_file_exists, bool meme_path_given);

class BindingSiteSearch {
 public:
  explicit BindingSiteSearch(const core::Locations& locations, SearchSettings settings = {});

  // Throws std::invalid_argument when a chosen `meme_path` is not text; read
  // failures of the motif file reach the caller.
  SearchOutcome search(const SearchQuery& query);

  TfbsScanner& scanner() { return scanner_; }

 private:
  const std::filesystem::path base_;
  const std::filesystem::path species_meme_path_;
  const std::string default_meme_path_;
  TfbsScanner scanner_;
  SpeciesIdCache species_ids_;
};

}  // namespace tavrel::tfbs
