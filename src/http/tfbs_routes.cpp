#include "http/tfbs_routes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "http/routes.hpp"
#include "http/values.hpp"

namespace tavrel::http {
namespace {

std::string_view trimmed_text(const Json& value) { return core::trim_unicode(value.get_ref<const std::string&>()); }

// A block of hits as JSON text, written through a cursor into room made once
// per hit: the many small pieces of a hit then cost no checks of their own.
class HitText {
 public:
  explicit HitText(std::size_t hits) { text_.resize(hits * 256); }

  void add(const tfbs::HitRecord& hit, bool first) {
    // The member names, punctuation and quotes take 151 bytes, an integer at
    // most 20, a number at most its room; escaped texts grow at most sixfold.
    constexpr std::size_t kFrameBytes = 160;
    constexpr std::size_t kIntegerRoom = 20;
    const std::size_t most = kFrameBytes + 6 * (hit.motif_id.size() + hit.motif_name.size() + hit.match.size()) +
                             2 * kIntegerRoom + 6 * kJsonNumberRoom;
    if (text_.size() - used_ < most) text_.resize(std::max(2 * text_.size(), used_ + most));
    cursor_ = text_.data() + used_;
    if (!first) put(",");
    put(R"({"motif_id":)");
    put_string(hit.motif_id);
    put(R"(,"motif_name":)");
    put_string(hit.motif_name);
    put(R"(,"start":)");
    cursor_ = std::to_chars(cursor_, cursor_ + kIntegerRoom, hit.start).ptr;
    put(R"(,"end":)");
    cursor_ = std::to_chars(cursor_, cursor_ + kIntegerRoom, hit.end).ptr;
    put(hit.strand == '-' ? R"(,"strand":"-")" : R"(,"strand":"+")");
    put(R"(,"score":)");
    cursor_ = write_json_number(cursor_, hit.score);
    put(R"(,"match":)");
    put_string(hit.match);
    put(R"(,"relative_score":)");
    cursor_ = write_json_number(cursor_, hit.relative_score);
    put(R"(,"psm_score":)");
    cursor_ = write_json_number(cursor_, hit.psm_score);
    put(R"(,"avg_psm_score":)");
    cursor_ = write_json_number(cursor_, hit.avg_psm_score);
    put(R"(,"p_value":)");
    cursor_ = write_json_number(cursor_, hit.p_value);
    put(R"(,"q_value":)");
    cursor_ = write_json_number(cursor_, hit.q_value);
    put("}");
    used_ = static_cast<std::size_t>(cursor_ - text_.data());
  }

  std::string take() {
    text_.resize(used_);
    return std::move(text_);
  }

 private:
  template <std::size_t N>
  void put(const char (&literal)[N]) {
    cursor_ = std::copy_n(literal, N - 1, cursor_);
  }
  void put_string(const std::string& value) {
    if (is_plain_json_text(value)) {
      *cursor_++ = '"';
      cursor_ = std::copy(value.begin(), value.end(), cursor_);
      *cursor_++ = '"';
      return;
    }
    std::string escaped;
    append_json_string(escaped, value);
    cursor_ = std::copy(escaped.begin(), escaped.end(), cursor_);
  }

  std::string text_;
  std::size_t used_ = 0;
  char* cursor_ = nullptr;
};

// {"hits": [...], "n_tests": n} written straight to text: a scan can report
// tens of thousands of hits, and a JSON tree of them costs more than the scan.
// Blocks of hits are written on the scanner's threads, which are idle by now;
// the answer is the blocks in order.
std::vector<std::string> hits_answer(const tfbs::SearchOutcome& outcome, tfbs::WorkerPool& workers) {
  constexpr std::size_t kHitsPerBlock = 1024;
  const std::vector<tfbs::HitRecord>& hits = outcome.hits;
  const std::size_t count = (hits.size() + kHitsPerBlock - 1) / kHitsPerBlock;
  std::vector<std::string> pieces(count + 2);
  pieces.front() = R"({"hits":[)";
  workers.run(count, tfbs::kScanHelperThreads, [&](std::size_t block) {
    const std::size_t begin = block * kHitsPerBlock;
    const std::size_t end = std::min(hits.size(), begin + kHitsPerBlock);
    HitText text(end - begin);
    for (std::size_t i = begin; i < end; ++i) text.add(hits[i], i == 0);
    pieces[block + 1] = text.take();
  });
  pieces.back() = R"(],"n_tests":)" + std::to_string(outcome.n_tests) + "}";
  return pieces;
}

// Sends the pieces one after the other, never joined: a copy of a large
// answer costs about as much as writing it.
void send_pieces(httplib::Response& response, std::vector<std::string> pieces, const char* content_type) {
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(pieces));
  std::vector<std::size_t> ends;  // ends[i]: offset just past piece i
  std::size_t total = 0;
  for (const std::string& piece : *shared) ends.push_back(total += piece.size());
  response.set_content_provider(
      total, content_type,
      [shared, ends = std::move(ends)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        const auto i = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), offset) - ends.begin());
        if (i == ends.size()) return false;
        const std::string& piece = (*shared)[i];
        const std::size_t from = offset - (ends[i] - piece.size());
        return sink.write(piece.data() + from, std::min(length, piece.size() - from));
      });
}

tfbs::SearchQuery read_query(const Json& body, std::string sequence) {
  tfbs::SearchQuery query;
  query.sequence = std::move(sequence);
  query.min_relative_score = read_min_relative_score(body);
  query.max_hits_per_motif = read_max_hits_per_motif(body);
  query.max_motifs = read_max_motifs(body);
  const Json& species = body_value(body, "species");
  if (!is_missing(species)) query.species = core::to_lower_ascii(trimmed_text(species));  // throws when no string
  const Json& meme_path = body_value(body, "meme_path");
  if (!is_missing(meme_path)) {
    if (meme_path.is_string()) query.meme_path = meme_path.get<std::string>();
    else query.meme_path_not_text = true;
  }
  return query;
}

// POST /api/search-tfbs. No guard: failures this handler does not answer itself
// get the server's own 500.
void search_tfbs(tfbs::BindingSiteSearch& search, const httplib::Request& request, httplib::Response& response) {
  const Json body = read_json_body(request);
  SequenceInput input = read_sequence_input(body);
  if (input.rejection) return send_rejection(response, *input.rejection);
  const tfbs::SearchOutcome outcome = search.search(read_query(body, std::move(input.text)));
  if (outcome.rejection) return send_error(response, 400, *outcome.rejection);
  response.status = 200;
  send_pieces(response, hits_answer(outcome, search.scanner().workers()), "application/json");
}

}  // namespace

double read_min_relative_score(const Json& body) {
  return member_number(body, "min_relative_score", tfbs::kMinRelativeScore);
}

std::int64_t read_max_hits_per_motif(const Json& body) {
  return member_integer(body, "max_hits_per_motif", tfbs::kMaxHitsPerMotif);
}

std::optional<std::int64_t> read_max_motifs(const Json& body) {
  const Json& value = body_value(body, "max_motifs");
  if (value.is_null()) return std::nullopt;
  return limited_integer(value, tfbs::kMaxMotifs);
}

void register_tfbs_routes(Router& router, const ServiceContext& context, tfbs::SearchSettings settings) {
  // Handlers are copied into the server, so the search (with its caches) is shared by them.
  auto search = std::make_shared<tfbs::BindingSiteSearch>(context.locations, std::move(settings));
  router.post("/api/search-tfbs", [search](const httplib::Request& request, httplib::Response& response) {
    search_tfbs(*search, request, response);
  });
}

void register_tfbs_routes(Router& router, const ServiceContext& context) {
  register_tfbs_routes(router, context, tfbs::SearchSettings{});
}

}  // namespace tavrel::http
