/*
 * Answers a binding-site request in three stages: choosing a motif file, checking its path, and
 * passing the sequence to the scanner. Only when the species file is chosen does the search ask
 * the identifier cache for a filter, which may mean walking a paged web listing first. A listing
 * that fails or comes back empty widens the scan instead of failing the request. Path problems
 * come back as a rejection text in the outcome, while a chosen path that is not text throws. The
 * identifier cache is the state shared between requests here, and its mutex is not held during
 * network calls.
 */
#include "tfbs/search.hpp"

#include <sys/stat.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "core/https_get.hpp"

namespace tavrel::tfbs {
namespace fs = std::filesystem;

namespace {

// Keys are matched exactly. A row here also makes a species known to search(), so adding one
// changes which motif file is chosen as well as what can be listed.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kJasparSpeciesNames = {{
    {"human", "Homo sapiens"},
    {"mouse", "Mus musculus"},
    {"rat", "Rattus norvegicus"},
}};

// c_str() ends at the first NUL, so a path holding one is refused before stat can look at its
// shortened form. A folder passes here; if chosen, it is turned down later by is_motif_file().
bool exists_at(const std::string& path) {
  struct stat info {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

// A motif file the scanner can read: a regular file (links followed) of at most
// kMaxMotifFileBytes; a folder, a device or a huge file counts as no motif file.
bool is_motif_file(const std::string& path) {
  struct stat info {};
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) <= kMaxMotifFileBytes;
}

// Stops at one character so that the root "/" survives; "/data//" becomes "/data".
std::string without_trailing_separators(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// A path ending in a slash gives an empty name.
std::string last_component(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Absent, null, false, 0, "", [] or {}.
bool is_missing(const nlohmann::json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0.0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

// Adds one listed identifier. A non-text identifier can never equal a motif
// id; it is kept (so the set is not empty) under a form no id can take, since
// ids hold no white space.
void add_matrix_id(const nlohmann::json& item, MatrixIdSet& ids) {
  if (!item.is_object()) throw std::invalid_argument("listing entry is not an object");
  const auto found = item.find("matrix_id");
  if (found == item.end() || is_missing(*found)) return;
  // An empty set would make search() drop the filter and scan every motif. The number 12 is kept
  // as a line feed followed by 12.
  ids.insert(found->is_string() ? found->get<std::string>() : "\n" + found->dump());
}

}  // namespace

// The returned view points into string literals, so it stays valid after the call.
std::optional<std::string_view> jaspar_species_name(std::string_view species_key) {
  for (const auto& [key, name] : kJasparSpeciesNames) {
    if (key == species_key) return name;
  }
  return std::nullopt;
}

bool is_path_under_base(const std::string& path, const fs::path& base) {
  if (path.empty() || base.empty()) return false;
  // The operating system would cut a path at a NUL, checking another file than the one named.
  if (path.find('\0') != std::string::npos || base.native().find('\0') != std::string::npos) return false;
  try {
    // Both sides go through the same resolution, so links and ".." are gone before the texts are
    // compared.
    const std::string resolved = without_trailing_separators(fs::weakly_canonical(fs::absolute(path)).string());
    const std::string resolved_base = without_trailing_separators(fs::weakly_canonical(fs::absolute(base)).string());
    if (resolved == resolved_base) return true;
    // The closing slash keeps "/database/x" from counting as below "/data". The root already ends
    // in one, and a second would match no resolved path.
    const std::string prefix = resolved_base == "/" ? resolved_base : resolved_base + "/";
    return resolved.starts_with(prefix);
  } catch (const std::exception&) {
    // A failure to resolve either path counts as outside the base.
    return false;
  }
}

std::optional<std::string> SpeciesIdCache::next_page_url(const std::string& next) const {
  // Pages are followed only on the listing's own host, so an answer cannot send
  // the service to another address; a plain-HTTP link to that host is upgraded.
  if (next.starts_with(base_url_ + "/")) return next;
  const std::string secure = "https://";
  const std::string plain = "http://";
  if (base_url_.starts_with(secure)) {
    const std::string host_part = base_url_.substr(secure.size());
    // Only the scheme is replaced; host, path and query stay as the answer gave them.
    if (next.starts_with(plain + host_part + "/")) return secure + next.substr(plain.size());
  }
  return std::nullopt;
}

// All or nothing: a failure on a later page discards the identifiers gathered so far, because a
// partial set would silently filter out motifs that belong to the species.
std::optional<MatrixIdSet> SpeciesIdCache::list_species(std::string_view scientific_name) const {
  MatrixIdSet ids;
  std::string url = base_url_ + "/api/v1/matrix/?species=" + core::percent_encode(std::string(scientific_name)) +
                    "&format=json&page_size=500";
  std::unordered_set<std::string> visited;
  try {
    while (!url.empty()) {
      if (!visited.insert(url).second) return std::nullopt;  // a page links back: the listing never ends
      // The time limit is passed anew for each page, so it does not bound the listing as a whole.
      const core::HttpGetResult answer =
          core::https_get(url, std::chrono::duration_cast<std::chrono::milliseconds>(kJasparTimeout));
      if (!answer.ok) return std::nullopt;
      const nlohmann::json page = nlohmann::json::parse(answer.body);
      if (!page.is_object()) return std::nullopt;
      // A page without "results" adds nothing and its "next" is still followed, but a "results"
      // that is not an array, null included, fails the listing.
      if (const auto results = page.find("results"); results != page.end()) {
        if (!results->is_array()) return std::nullopt;
        for (const nlohmann::json& item : *results) add_matrix_id(item, ids);
      }
      url.clear();
      const auto next = page.find("next");
      if (next == page.end() || is_missing(*next)) break;
      if (!next->is_string()) return std::nullopt;
      const std::optional<std::string> allowed = next_page_url(next->get<std::string>());
      if (!allowed) return std::nullopt;
      url = *allowed;
    }
  } catch (const std::exception&) {
    // Catches malformed JSON as well as the exception add_matrix_id() throws for an entry that is
    // not an object.
    return std::nullopt;
  }
  return ids;
}

// The lock is released while listing, so two first requests for one species may both fetch it. The
// later one replaces the entry, and the earlier caller's shared pointer keeps its own set alive. A
// completed but empty listing is stored too.
std::shared_ptr<const MatrixIdSet> SpeciesIdCache::fetch_jaspar_matrix_ids_for_species(const std::string& species_key) {
  {
    std::lock_guard lock(mutex_);
    if (const auto found = cache_.find(species_key); found != cache_.end()) return found->second;
  }
  const std::optional<std::string_view> scientific_name = jaspar_species_name(species_key);
  if (!scientific_name) return nullptr;
  std::optional<MatrixIdSet> ids = list_species(*scientific_name);
  if (!ids) return nullptr;
  auto shared = std::make_shared<const MatrixIdSet>(std::move(*ids));
  std::lock_guard lock(mutex_);
  cache_[species_key] = shared;
  return shared;
}

MotifFileChoice choose_motif_file(bool species_known, bool species_file_exists, bool meme_path_given) {
  // Tested first, so an existing species file wins even when the client gave a path; that path is
  // then ignored, text or not.
  if (species_known && species_file_exists) return MotifFileChoice::species_file;
  if (meme_path_given) return MotifFileChoice::given_path;
  return species_known ? MotifFileChoice::default_file : MotifFileChoice::none;
}

// Members are initialised in the order the class declares them, so default_meme_path_ must stay
// declared ahead of scanner_, which is built from it.
BindingSiteSearch::BindingSiteSearch(const core::Locations& locations, SearchSettings settings)
    : base_(locations.base),
      species_meme_path_(locations.species_meme_path),
      default_meme_path_((locations.base / kDefaultMotifFileName).string()),
      scanner_(default_meme_path_, settings.distribution_cache_capacity),
      species_ids_(std::move(settings.jaspar_base_url)) {}

SearchOutcome BindingSiteSearch::search(const SearchQuery& query) {
  const bool species_known = jaspar_species_name(query.species).has_value();
  const bool meme_path_given = query.meme_path.has_value() || query.meme_path_not_text;
  const MotifFileChoice choice =
      choose_motif_file(species_known, species_known && exists_at(species_meme_path_.string()), meme_path_given);

  ScanOptions options;
  options.min_relative_score = query.min_relative_score;
  options.max_hits_per_motif = query.max_hits_per_motif;
  options.max_motifs = query.max_motifs;
  std::optional<std::string> chosen;
  switch (choice) {
    case MotifFileChoice::species_file: {
      chosen = species_meme_path_.string();
      // A failed or empty listing scans every motif of the species file.
      const std::shared_ptr<const MatrixIdSet> ids = species_ids_.fetch_jaspar_matrix_ids_for_species(query.species);
      if (ids && !ids->empty()) options.motif_ids_filter = *ids;
      break;
    }
    case MotifFileChoice::given_path:
      if (query.meme_path_not_text) throw std::invalid_argument("meme_path is not text");
      chosen = *query.meme_path;
      break;
    case MotifFileChoice::default_file: chosen = default_meme_path_; break;
    case MotifFileChoice::none: break;
  }

  SearchOutcome outcome;
  if (chosen) {
    // Applies to the configured species file as well as to a client's path. It runs before the
    // file test, so a path outside the base gets the same answer whether or not anything exists
    // there.
    if (!is_path_under_base(*chosen, base_)) {
      outcome.rejection = "MEME file path not allowed";
      return outcome;
    }
    if (!is_motif_file(*chosen)) {
      outcome.rejection = "MEME file not found: " + last_component(*chosen);
      return outcome;
    }
  }
  // With no choice made, the default path goes to the scanner without passing the two checks
  // above.
  options.meme_path = chosen.value_or(default_meme_path_);
  ScanResult scanned = scanner_.scan(query.sequence, options);
  outcome.hits = std::move(scanned.hits);
  outcome.n_tests = scanned.n_tests;
  return outcome;
}

}  // namespace tavrel::tfbs
