#pragma once
// The result the aligner hands back to the service, and the POST that carries it.
#include <nlohmann/json.hpp>
#include <string>

#include "aligner/core/reads.hpp"
#include "aligner/core/reference.hpp"
#include "core/service_address.hpp"

namespace tavrel::aligner {

inline constexpr const char* kDefaultSaveUrl = core::kSaveAlignmentUrl;

// The object posted to the save endpoint: name (the stretch's), seq1, seq2, aligned1,
// aligned2, match_line, strand_used, score, ab1_path and seq2_name, plus
// trace_hires (channels A, C, G, T, peaks, quality, oriented like the aligned
// read) when sequence 2 is a trace.
nlohmann::ordered_json alignment_payload(const Reference& reference, const ReadAlignment& result);

// What --print-json adds after the saved keys: the plasmid range, the
// trimming, the figures, the poor-read flag and the read's differences.
nlohmann::ordered_json alignment_report(const Reference& reference, const ReadAlignment& result,
                                        const std::vector<Difference>& differences);

struct SaveOutcome {
  bool ok = false;
  std::string id;     // the entry's id, on success
  std::string error;  // what went wrong, otherwise
};

// Posts `payload` as JSON to `url`; any transport failure, status other than
// 200 or answer without `ok` true is a failure with a readable reason.
SaveOutcome post_alignment(const std::string& url, const nlohmann::ordered_json& payload);

}  // namespace tavrel::aligner
