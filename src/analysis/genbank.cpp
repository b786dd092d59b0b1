/*
 * Turns a posted NCBI link into GenBank text or a refusal message. The URL rule first reduces the
 * link to an efetch URL, built from an accession or carrying over the posted query; retrieval then
 * swaps in the caller's base, sends the GET and tests how the body begins. Each failed check
 * returns early with ok still false, so text is filled only on success.
 */
#include "analysis/genbank.hpp"

#include "core/https_get.hpp"
#include "core/text.hpp"

namespace tavrel::analysis {
namespace {

bool is_accession_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

std::string efetch_url(std::string_view accession) {
  std::string url(kEutilsBaseUrl);
  url += kEfetchPath;
  url += "?db=nuccore&id=";
  url += accession;
  url += "&rettype=gb&retmode=text";
  return url;
}

// A marker with no accession after it does not end the search, so the first link with at least one
// accession character wins. "NM_000546.6?report=fasta" after the marker gives "NM_000546.6".
std::optional<std::string> accession_of_record_link(std::string_view text) {
  const std::string marker = std::string(kNcbiWebHost) + "/nuccore/";
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    const std::size_t first = at + marker.size();
    std::size_t last = first;
    while (last < text.size() && is_accession_character(text[last])) ++last;
    if (last > first) return std::string(text.substr(first, last - first));
  }
  return std::nullopt;
}

// GenBank text starts with LOCUS once surrounding white space is ignored, in
// any case. Every character upper-cases to at least one, so the first five
// code points decide; they are upper-cased in full, as the whole text would be.
bool looks_like_genbank(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode(text);
  std::size_t end = 0;
  // Counts lead bytes and breaks on that of the sixth code point, so a multi-byte character is
  // never cut; "LOCUS X" leaves end at 5.
  for (int code_points = 0; end < trimmed.size(); ++end) {
    const bool continuation = (static_cast<unsigned char>(trimmed[end]) & 0xC0) == 0x80;
    if (!continuation && code_points++ == 5) break;
  }
  return core::to_upper_unicode(trimmed.substr(0, end)).starts_with("LOCUS");
}

}  // namespace

std::optional<std::string> genbank_url_from_ncbi_nuccore(std::string_view url) {
  const std::string_view text = core::trim_unicode(url);
  // Tried before the efetch form, so a record link inside an efetch query takes precedence over
  // that query.
  if (const auto accession = accession_of_record_link(text)) return efetch_url(*accession);
  const std::string efetch_prefix = std::string(kEutilsHost) + std::string(kEfetchPath) + "?";
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (text.starts_with(scheme) && text.substr(scheme.size()).starts_with(efetch_prefix)) {
      return std::string(kEutilsBaseUrl) + std::string(text.substr(scheme.size() + kEutilsHost.size()));
    }
  }
  return std::nullopt;
}

GenbankRetrieval retrieve_genbank(std::string_view posted_url, std::string_view eutils_base_url,
                                  std::chrono::milliseconds timeout) {
  GenbankRetrieval retrieval;
  if (core::trim_unicode(posted_url).empty()) {
    retrieval.message = "URL is required";
    return retrieval;
  }
  const std::optional<std::string> url = genbank_url_from_ncbi_nuccore(posted_url);
  if (!url) {
    retrieval.message = "Only NCBI nuccore or efetch URLs are allowed";
    return retrieval;
  }
  // Relies on both return forms of the URL rule beginning with kEutilsBaseUrl; the cut then leaves
  // exactly path and query.
  const std::string request_url = std::string(eutils_base_url) + url->substr(kEutilsBaseUrl.size());
  core::HttpGetResult answer = core::https_get(request_url, timeout);
  if (!answer.ok) {
    retrieval.message = "Failed to fetch URL";
    return retrieval;
  }
  if (!looks_like_genbank(answer.body)) {
    retrieval.message = "URL did not return valid GenBank format (expected LOCUS)";
    return retrieval;
  }
  retrieval.ok = true;
  retrieval.text = std::move(answer.body);
  return retrieval;
}

}  // namespace tavrel::analysis
