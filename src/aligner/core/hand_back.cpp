/*
 * Builds the JSON for one aligned read and sends JSON to the save endpoint as a single blocking
 * POST. The payload holds the sequences and the alignment itself, while the report holds figures
 * derived from them, converted to plasmid positions and to positions in the read as loaded. Both
 * builders only read their inputs, so they can be used without any network access. Transport
 * errors and refusals come back as text in the outcome.
 */
#include "aligner/core/hand_back.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace tavrel::aligner {
namespace {

// Lets unique_ptr release the libcurl handle on every return path of the POST.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl may call this several times for one answer, so each piece is appended. Returning
// anything other than the size received would make libcurl abort the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  body->append(data, size * count);
  return size * count;
}

}  // namespace

nlohmann::ordered_json alignment_payload(const Reference& reference, const ReadAlignment& result) {
  const SequenceRecord& stretch = reference.record;
  const SequenceRecord& read = result.read;
  const Alignment& alignment = result.alignment;
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  // Named after the stretch (the editor labels it "<plasmid>_<start>-<end>");
  // the read has its own member.
  payload["name"] = stretch.name.empty() ? "Alignment" : stretch.name;
  // Both sequences go out whole, the read in its aligned orientation and with its trimmed ends.
  // The aligned strings below cover only the local alignment.
  payload["seq1"] = stretch.bases;
  payload["seq2"] = read.bases;
  payload["aligned1"] = alignment.aligned1;
  payload["aligned2"] = alignment.aligned2;
  payload["match_line"] = alignment.match_line;
  payload["strand_used"] = strand_name(alignment.strand);
  payload["score"] = alignment.score;
  payload["ab1_path"] = read.trace ? read.trace_path.string() : std::string();
  if (read.trace) {
    nlohmann::ordered_json trace = nlohmann::ordered_json::object();
    // Channel c belongs to letter c of kTraceChannelBases, so the two must keep the same order.
    for (std::size_t c = 0; c < kTraceChannelBases.size(); ++c) {
      trace[std::string(1, kTraceChannelBases[c])] = read.trace->channels[c];
    }
    trace["peaks"] = read.trace->peaks;
    trace["quality"] = read.trace->quality;
    payload["trace_hires"] = std::move(trace);
  }
  payload["seq2_name"] = read.name;
  return payload;
}

nlohmann::ordered_json alignment_report(const Reference& reference, const ReadAlignment& result,
                                        const std::vector<Difference>& differences) {
  const Alignment& alignment = result.alignment;
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["map"] = reference.map_name;
  report["stretch"] = reference.range_text();
  if (!alignment.aligned1.empty()) {
    // Gaps use no stretch bases, so they are taken off the column count. With start1 4 and
    // aligned1 "AC-GT", last is 4 + 5 - 1 - 1 = 7. The check for an empty alignment keeps the
    // final subtraction from wrapping below zero.
    const std::size_t last = alignment.start1 + alignment.aligned1.size() -
                             static_cast<std::size_t>(std::count(alignment.aligned1.begin(), alignment.aligned1.end(), '-')) - 1;
    report["plasmid_range"] = std::to_string(reference.position_of(alignment.start1)) + ".." +
                              std::to_string(reference.position_of(last));
  }
  report["quality_trimmed"] = result.quality_trimmed;
  // 1-based and inclusive, in the read as loaded.
  const std::size_t size = result.read.bases.size();
  const bool sense = alignment.strand == Strand::sense;
  // The trim range is half-open and counts in the oriented read, so antisense ends swap. For 100
  // bases and the range 10 to 80, sense gives 11 and 80, antisense gives 21 and 90.
  report["trimmed"] = {sense ? result.trim.begin + 1 : size - result.trim.end + 1, sense ? result.trim.end : size - result.trim.begin};
  report["aligned_bases"] = result.aligned_bases();
  report["identity"] = alignment.identity();
  report["mismatches"] = alignment.mismatches;
  report["gaps"] = alignment.gaps;
  report["poor"] = result.poor;
  if (result.poor) report["poor_reason"] = result.poor_reason;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const Difference& difference : differences) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["position"] = reference.position_of(difference.stretch_index);
    row["kind"] = difference_kind_name(difference.kind);
    row["reference"] = difference.reference_bases;
    row["read"] = difference.read_bases;
    row["quality"] = difference.quality;
    if (!difference.effect.empty()) row["effect"] = difference.effect;
    rows.push_back(std::move(row));
  }
  report["differences"] = std::move(rows);
  return report;
}

SaveOutcome post_alignment(const std::string& url, const nlohmann::ordered_json& payload) {
  SaveOutcome outcome;
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    outcome.error = "cannot set up the connection";
    return outcome;
  }
  // Names and paths may hold bytes that are not valid UTF-8; the replace handler substitutes them
  // where the default handler would throw.
  const std::string body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::unique_ptr<curl_slist, HeaderListDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps this pointer without copying the text, so body must stay alive and unchanged
  // until the transfer ends.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L);
  // Bounds the whole request, connecting included, so a caller waits about 30 seconds at the
  // longest.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");  // the service is always local
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    outcome.error = std::string("cannot reach the service: ") + curl_easy_strerror(code);
    return outcome;
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // With exceptions off, malformed JSON gives a discarded value, which fails the is_object test
  // below.
  const nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
  if (status != 200 || !parsed.is_object() || parsed.value("ok", false) != true) {
    // Prefers the service's own message. Without one the status is named, so an answer that is not
    // JSON sent with code 500 ends in "status 500".
    const std::string reason = parsed.is_object() && parsed.contains("error") && parsed["error"].is_string()
                                   ? parsed["error"].get<std::string>()
                                   : "status " + std::to_string(status);
    outcome.error = "the service refused the alignment: " + reason;
    return outcome;
  }
  outcome.ok = true;
  // A missing id does not undo the success; outcome.id then stays empty.
  if (parsed.contains("id") && parsed["id"].is_string()) outcome.id = parsed["id"].get<std::string>();
  return outcome;
}

}  // namespace tavrel::aligner
