/*
 * Serves the HTTP routes that analyse a DNA sequence: restriction sites, digests, the enzyme list,
 * open reading frames, translations and GenBank retrieval. A handler that takes a sequence goes
 * through with_posted_sequence, which reads the body and rejects bad input before the handler's
 * own lambda checks its settings and calls the analysis code. Answers that can grow with the
 * sequence into megabytes are built as JSON text by hand, while the digest and the enzyme list go
 * through a Json tree. The handlers share no mutable state: registration copies the file locations
 * and the toolkit flag they need into the route lambdas.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/digest.hpp"
#include "analysis/enzyme_catalogue.hpp"
#include "analysis/genbank.hpp"
#include "analysis/orfs.hpp"
#include "analysis/restriction_sites.hpp"
#include "core/text.hpp"
#include "http/body.hpp"
#include "http/routes.hpp"
#include "http/values.hpp"

namespace tavrel::http {
namespace {

// {"sites": [...]} written straight to text: a long sequence can hold millions
// of sites, and a JSON tree of them would take several times the answer's size.
std::string sites_answer(const std::vector<analysis::SiteHit>& hits) {
  std::string text = R"({"sites":[)";
  // The reserve is an estimate that avoids repeated regrowth, not a limit.
  // {"name":"EcoRI","start":1000,"end":1006,"cutPos":1001} takes 54 characters and its comma one
  // more, so 64 per hit fits typical names and positions.
  text.reserve(text.size() + hits.size() * 64);
  // Points at the name inside `hits` whose quoted form is in quoted_name; the vector is not
  // changed here, so the pointer stays valid through the loop.
  const std::string* last_name = nullptr;
  std::string quoted_name;
  for (const analysis::SiteHit& hit : hits) {
    // Each hit is compared only with the one before it, so a name is escaped once per run of equal
    // names. Ungrouped hits would still give a correct answer, with more escaping.
    if (last_name == nullptr || *last_name != hit.name) {  // hits come grouped by enzyme
      quoted_name.clear();
      append_json_string(quoted_name, hit.name);
      last_name = &hit.name;
    }
    // A '[' at the end means that no entry has been written yet. Every entry ends in '}', so later
    // ones get a comma, and an empty list yields {"sites":[]}.
    if (text.back() != '[') text += ',';
    text += R"({"name":)";
    text += quoted_name;
    text += R"(,"start":)";
    text += std::to_string(hit.start);
    text += R"(,"end":)";
    text += std::to_string(hit.end);
    text += R"(,"cutPos":)";
    text += std::to_string(hit.cut_pos);
    text += '}';
  }
  text += "]}";
  return text;
}

// The compact form {"format":"compact","enzymes":[{"name","length","starts","cutPositions"}]}:
// one entry per enzyme with sites, in list order. A 2 Mb sequence has millions
// of sites, and this form is a fraction of the default one to send and to parse.
std::string compact_sites_answer(const std::vector<analysis::EnzymeSites>& by_enzyme) {
  std::size_t total = 0;
  for (const analysis::EnzymeSites& sites : by_enzyme) total += sites.starts.size();
  std::string text = R"({"format":"compact","enzymes":[)";
  // Every site is written twice, once as a start and once as a cut position. Seven digits and a
  // comma make 8 characters, hence 16 per site; the 64 per enzyme covers the keys, the name and
  // the brackets.
  text.reserve(text.size() + total * 16 + by_enzyme.size() * 64);
  const auto append_positions = [&text](const std::vector<long long>& starts, long long offset) {
    text += '[';
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(starts[i] + offset);
    }
    text += ']';
  };
  for (const analysis::EnzymeSites& sites : by_enzyme) {
    if (text.back() != '[') text += ',';
    text += R"({"name":)";
    append_json_string(text, sites.name);
    text += R"(,"length":)";
    text += std::to_string(sites.length);
    text += R"(,"starts":)";
    append_positions(sites.starts, 0);
    text += R"(,"cutPositions":)";
    // Cut positions are the starts shifted by the enzyme's fixed cut_idx, so both arrays have the
    // same length and the same index means the same site. With starts [100,250] and a cut_idx of
    // 1, this writes [101,251].
    append_positions(sites.starts, sites.cut_idx);
    text += '}';
  }
  text += "]}";
  return text;
}

// The generic guard around the body read and the sequence-input rule, then `work`.
template <typename Work>
void with_posted_sequence(const httplib::Request& request, httplib::Response& response, Work&& work) {
  // The body is read inside the guard so that a failure there is handled like one in `work`. Both
  // `body` and `input` end with this lambda, so `work` must be done with its references when it
  // returns and must not store them.
  with_generic_guard(response, [&] {
    const PostedBody body(request);
    const SequenceInput input = body.sequence_input();
    // After a rejection the answer is already written, so `work` must not run and overwrite it.
    if (input.rejection) return send_rejection(response, *input.rejection);
    work(body, input.text);
  });
}

// POST /api/detect-restriction-sites: every site of every enzyme of the list;
// `format: "compact"` asks for the sites grouped by enzyme as position arrays.
void detect_restriction_sites(const std::filesystem::path& enzyme_list, const httplib::Request& request,
                              httplib::Response& response) {
  with_posted_sequence(request, response, [&](const PostedBody& body, const std::string& sequence) {
    const Json format = body.value("format");
    // At this point the flag only says that a format was given. The check below refuses every
    // value but "compact", so from there on it also means that the compact form was asked for.
    const bool compact = !is_missing(format);
    if (compact && format != "compact") {
      // The format is checked before the enzyme list is loaded and the sequence searched, so a bad
      // request costs neither.
      return send_error(response, 400, R"(Unknown format: use "compact" or leave format out)");
    }
    const auto definitions = analysis::load_restriction_definitions(enzyme_list);
    send_json_text(response, compact ? compact_sites_answer(analysis::find_restriction_sites_by_enzyme(sequence, definitions))
                                     : sites_answer(analysis::find_restriction_sites(sequence, definitions)));
  });
}

// The enzyme names of a digest request; nullopt when `enzymes` is neither
// missing nor a list of strings.
std::optional<std::vector<std::string>> enzyme_names(const Json& enzymes) {
  // A missing setting and an empty array both return an empty list, which differs from nullopt:
  // the caller turns only nullopt into an error. Names keep their order and their duplicates. One
  // entry that is not a string rejects the whole list instead of being skipped.
  std::vector<std::string> names;
  if (is_missing(enzymes)) return names;
  if (!enzymes.is_array()) return std::nullopt;
  for (const Json& name : enzymes) {
    if (!name.is_string()) return std::nullopt;
    // Names are trimmed before the lookup, so " EcoRI " is looked up as "EcoRI".
    names.emplace_back(core::trim_unicode(name.get_ref<const std::string&>()));
  }
  return names;
}

// A missing name becomes JSON null rather than an empty string, so a client can tell "no enzyme"
// from a name.
Json optional_name(const std::optional<std::string>& name) { return name ? Json(*name) : Json(); }

// Builds a Json tree, with cuts and fragments in the order the digest gives them. Each fragment
// has all five keys, with null for a `left` or `right` that has no enzyme name.
Json digest_answer(const analysis::DigestResult& result) {
  Json cuts = Json::array();
  for (const analysis::DigestCut& cut : result.cuts) cuts.push_back({{"enzyme", cut.enzyme}, {"cutPos", cut.cut_pos}});
  Json fragments = Json::array();
  for (const analysis::DigestFragment& fragment : result.fragments) {
    fragments.push_back({{"start", fragment.start},
                         {"end", fragment.end},
                         {"length", fragment.length},
                         {"left", optional_name(fragment.left)},
                         {"right", optional_name(fragment.right)}});
  }
  return Json{{"cuts", std::move(cuts)}, {"fragments", std::move(fragments)}};
}

// POST /api/digest: the cuts of the chosen enzymes and the fragments they leave.
void digest_api(const std::filesystem::path& enzyme_list, const httplib::Request& request,
                httplib::Response& response) {
  with_posted_sequence(request, response, [&](const PostedBody& body, const std::string& sequence) {
    const Json circular = body.value("circular");
    // Only null and real booleans pass: 1 or "true" gets a 400 instead of being converted. Null is
    // accepted here and counts as false further down.
    if (!circular.is_null() && !circular.is_boolean()) {
      return send_error(response, 400, "The circular setting must be true or false");
    }
    const std::optional<std::vector<std::string>> names = enzyme_names(body.value("enzymes"));
    if (!names) return send_error(response, 400, "Enzymes must be a list of enzyme names");
    const auto definitions = analysis::load_restriction_definitions(enzyme_list);
    // Unknown names are refused before the digest runs, so a misspelt enzyme gives an error and
    // not a result that silently lacks its cuts.
    const std::vector<std::string> unknown = analysis::unknown_enzymes(*names, definitions);
    if (!unknown.empty()) {
      std::string message = unknown.size() == 1 ? "Unknown enzyme: " : "Unknown enzymes: ";
      // The separator goes before each name but the first: Foo and Bar give "Unknown enzymes: Foo,
      // Bar", and Foo alone gives "Unknown enzyme: Foo".
      for (std::size_t i = 0; i < unknown.size(); ++i) message += (i ? ", " : "") + unknown[i];
      return send_error(response, 400, message);
    }
    const bool is_circular = circular.is_boolean() && circular.get<bool>();
    send_json(response, digest_answer(analysis::digest(sequence, is_circular, *names, definitions)));
  });
}

// GET /api/enzymes: every enzyme of the list once, with its details.
void list_enzymes_api(const std::filesystem::path& enzyme_list, const std::filesystem::path& details,
                      httplib::Response& response) {
  with_generic_guard(response, [&] {
    Json enzymes = Json::array();
    for (const analysis::EnzymeInfo& info :
         analysis::load_enzyme_catalogue(analysis::load_restriction_definitions(enzyme_list), details)) {
      // Tests whether a value is present, not whether it is nonzero: a stored 0 is sent as 0, and
      // only an absent value becomes null.
      const auto number = [](const std::optional<long long>& value) { return value ? Json(*value) : Json(); };
      enzymes.push_back({{"name", info.name},
                         {"site", info.site},
                         {"length", info.length},
                         {"typeIIS", info.type_iis},
                         {"suppliers", info.suppliers},
                         {"fst5", number(info.fst5)},
                         {"fst3", number(info.fst3)},
                         {"ovhg", number(info.ovhg)},
                         {"ovhgseq", info.ovhgseq}});
    }
    send_json(response, Json{{"enzymes", std::move(enzymes)}});
  });
}

// {"orfs": [{"start", "end", "strand", "frame", "length", "translation"}]}
// written straight to text, as the JSON writer would write the records.
std::string orfs_answer(const std::vector<analysis::OrfRecord>& orfs) {
  // Adds up the whole answer before writing. The fixed text of a record takes 61 characters, so 96
  // leaves 35 for the numbers, the strand, the quotes and the comma; the 16 covers the outer
  // {"orfs":[ and ]}.
  std::size_t size = 16;
  for (const analysis::OrfRecord& orf : orfs) size += orf.translation.size() + 96;
  std::string text = R"({"orfs":[)";
  text.reserve(size);
  for (const analysis::OrfRecord& orf : orfs) {
    if (text.back() != '[') text += ',';
    text += R"({"start":)" + std::to_string(orf.start) + R"(,"end":)" + std::to_string(orf.end) + R"(,"strand":)";
    append_json_string(text, orf.strand);
    text += R"(,"frame":)" + std::to_string(orf.frame) + R"(,"length":)" + std::to_string(orf.length) +
            R"(,"translation":)";
    // Strings go through append_json_string, which adds the quotes and any escaping; the numbers
    // can be appended as they are.
    append_json_string(text, orf.translation);
    text += '}';
  }
  text += "]}";
  return text;
}

// POST /api/detect-orfs: open reading frames on all six frames.
void detect_orfs_api(bool has_seq_toolkit, const httplib::Request& request, httplib::Response& response) {
  with_posted_sequence(request, response, [&](const PostedBody& body, const std::string& sequence) {
    const long long min_length = integer_setting(body.value("minLength"), analysis::kOrfMinLength);
    send_json_text(response, orfs_answer(analysis::detect_orfs(sequence, min_length, has_seq_toolkit)));
  });
}

// POST /api/translate-frame: the translation of one of the six frames,
// {"translation": ..., "frame": ...}. Written as text: a tree would copy a
// translation of 2 Mb twice before writing it.
void translate_frame_api(bool has_seq_toolkit, const httplib::Request& request, httplib::Response& response) {
  with_posted_sequence(request, response, [&](const PostedBody& body, const std::string& sequence) {
    const int frame = static_cast<int>(integer_setting(body.value("frame"), analysis::kTranslationFrame));
    const std::string translation = analysis::translate_frame(sequence, frame, has_seq_toolkit);
    std::string text = R"({"translation":)";
    // Apart from the translation, the answer needs 28 characters with a one-digit frame, so 32
    // extra normally avoids a second allocation of a large string.
    text.reserve(translation.size() + 32);
    append_json_string(text, translation);
    // Echoes the number that was passed to translate_frame, so the answer also names the frame
    // when the request left it out.
    text += R"(,"frame":)" + std::to_string(frame) + "}";
    send_json_text(response, std::move(text));
  });
}

// POST /api/translate-frames: all six frames in one answer, {"translations":
// [frame 0, ..., frame 5]}, each as /api/translate-frame gives it.
void translate_frames_api(bool has_seq_toolkit, const httplib::Request& request, httplib::Response& response) {
  with_posted_sequence(request, response, [&](const PostedBody&, const std::string& sequence) {
    const std::array<std::string, 6> translations = analysis::translate_all_frames(sequence, has_seq_toolkit);
    std::size_t size = 32;
    // The 3 extra characters are the two quotes and the comma of each entry.
    for (const std::string& translation : translations) size += translation.size() + 3;
    std::string text = R"({"translations":[)";
    text.reserve(size);
    // The position in the array is the only thing that tells a client which frame it has, so the
    // order must be kept and an empty translation must still be written as "".
    for (const std::string& translation : translations) {
      if (text.back() != '[') text += ',';
      append_json_string(text, translation);
    }
    text += "]}";
    send_json_text(response, std::move(text));
  });
}

// POST /api/fetch-genbank: the GenBank text of an NCBI record link.
void fetch_genbank(const httplib::Request& request, httplib::Response& response) {
  with_generic_guard(response, [&] {
    // This route takes no sequence, so it uses the guard directly. The parsed body is held in a
    // named local because `url` is a reference that may point into it.
    const Json body = read_json_body(request);
    const Json& url = body_value(body, "url");
    const std::string posted = text_or_empty(url);
    analysis::GenbankRetrieval retrieval = analysis::retrieve_genbank(posted);
    // A failed retrieval is reported through `ok` and answered with a 400 that carries its
    // message. A successful one is sent as plain text, not wrapped in JSON.
    if (!retrieval.ok) return send_error(response, 400, retrieval.message);
    response.status = 200;
    response.set_content(std::move(retrieval.text), "text/plain; charset=utf-8");
  });
}

}  // namespace

// The lambdas capture copies, not `context` itself, because they run on later requests and must
// not depend on how long the caller keeps it.
void register_sequence_analysis_routes(Router& router, const ServiceContext& context) {
  router.post("/api/detect-restriction-sites",
              [enzyme_list = context.locations.restriction_csv](const httplib::Request& request,
                                                                httplib::Response& response) {
                detect_restriction_sites(enzyme_list, request, response);
              });
  router.post("/api/digest", [enzyme_list = context.locations.restriction_csv](const httplib::Request& request,
                                                                             httplib::Response& response) {
    digest_api(enzyme_list, request, response);
  });
  router.get("/api/enzymes", [enzyme_list = context.locations.restriction_csv,
                               details = context.locations.enzyme_details_csv](const httplib::Request&,
                                                                               httplib::Response& response) {
    list_enzymes_api(enzyme_list, details, response);
  });
  const bool has_seq_toolkit = context.facilities.has_seq_toolkit;
  router.post("/api/detect-orfs", [has_seq_toolkit](const httplib::Request& request, httplib::Response& response) {
    detect_orfs_api(has_seq_toolkit, request, response);
  });
  router.post("/api/translate-frame", [has_seq_toolkit](const httplib::Request& request, httplib::Response& response) {
    translate_frame_api(has_seq_toolkit, request, response);
  });
  router.post("/api/translate-frames", [has_seq_toolkit](const httplib::Request& request, httplib::Response& response) {
    translate_frames_api(has_seq_toolkit, request, response);
  });
  router.post("/api/fetch-genbank", fetch_genbank);
}

}  // namespace tavrel::http
