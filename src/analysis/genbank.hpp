#pragma once
// GenBank retrieval: an NCBI record-page link or efetch URL turned into one
// efetch request to NCBI E-utilities, whose GenBank text is handed back unchanged.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::analysis {

// Host of the record pages users paste links to, and of E-utilities, the only host asked.
inline constexpr std::string_view kNcbiWebHost = "ncbi.nlm.nih.gov";
inline constexpr std::string_view kEutilsHost = "eutils.ncbi.nlm.nih.gov";
inline constexpr std::string_view kEfetchPath = "/entrez/eutils/efetch.fcgi";
// Scheme and host every efetch URL that the URL rule returns begins with.
inline constexpr std::string_view kEutilsBaseUrl = "https://eutils.ncbi.nlm.nih.gov";
inline constexpr std::chrono::milliseconds kNcbiTimeout{30000};

// The efetch URL for a posted URL (trimmed first), or nullopt when it is not
// accepted. A record-page link anywhere in the text (`<web host>/nuccore/` and
// an accession of A-Z, a-z, 0-9, "_", ".") gives the efetch URL of that
// accession; otherwise a text beginning with http:// or https://, the
// E-utilities host and `<efetch path>?` is taken with its own query. Either
// way the result is an https URL of the E-utilities host: a plain-http efetch
// link is fetched over https so nobody on the path can alter the record.
std::optional<std::string> genbank_url_from_ncbi_nuccore(std::string_view url);

struct GenbankRetrieval {
  bool ok = false;
  std::string text;     // the record as received, when ok
  std::string message;  // why it was refused (answered with status 400), otherwise
};

// The whole retrieval for a posted URL: the checks, one GET with `timeout`,
// the LOCUS check. `eutils_base_url` replaces the scheme and host of the
// efetch URL; only tests pass anything but kEutilsBaseUrl. Failures other
// than the refusals above throw.
GenbankRetrieval retrieve_genbank(std::string_view posted_url, std::string_view eutils_base_url = kEutilsBaseUrl,
                                  std::chrono::milliseconds timeout = kNcbiTimeout);

}  // namespace tavrel::analysis
