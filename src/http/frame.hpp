#pragma once
// The API frame shared by every handler: JSON bodies and answers, the error
// envelope, missing values, the sequence-input rule, guards and the router.
#include <httplib.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::http {

// Bodies keep the order of their members (plasmid documents are stored as sent).
using Json = nlohmann::ordered_json;

inline constexpr std::size_t kMaxSequenceLength = 2097152;  // code points, 2^21
inline constexpr std::size_t kMaxBase64Length = 10485760;   // code points, 10 * 2^20
inline constexpr std::size_t kMaxRequestBodyBytes = 64u * 1024u * 1024u;
inline constexpr const char* kGenericErrorMessage = "An error occurred";
// Spare bytes reserved after a request body, so that a parser that reads ahead
// in blocks can take it in place.
inline constexpr std::size_t kBodyPadding = 64;

// Absent, null, false, 0, "", [] or {}.
bool is_missing(const Json& value);

// Body rule: a missing body (no body at all included) reads as {}. Text that is
// not JSON, or JSON nested deeper than core::kMaxJsonDepth, throws.
Json read_json_body(const httplib::Request& request);
// The same read without replacing a missing value (the plasmid save checks it itself).
Json read_raw_json_body(const httplib::Request& request);

// Looks a key up in a body; throws when the body is not an object, the way a
// key lookup on an array or number fails. An absent key reads as null.
const Json& body_value(const Json& body, std::string_view key);

// A query parameter; absent reads as "".
std::string query_value(const httplib::Request& request, const char* name);

struct Rejection {
  int status = 400;
  std::string message;
};

// Outcome of the sequence-input rule: the trimmed, uncleaned text, or the answer to send.
struct SequenceInput {
  std::string text;
  std::optional<Rejection> rejection;
};

// Sequence-input rule. A value that is present but not a string throws.
SequenceInput read_sequence_input(const Json& body, std::string_view key = "sequence",
                                  std::string_view required_message = "Sequence is required");
// The rule's steps from the trimming on, for text already taken from the body.
SequenceInput sequence_input_from_text(std::string_view raw, std::string_view required_message);

void send_json(httplib::Response& response, const Json& answer, int status = 200);
void send_json(httplib::Response& response, const nlohmann::json& answer, int status = 200);
void send_error(httplib::Response& response, int status, std::string_view message);
// Sends JSON text written by the handler itself.
void send_json_text(httplib::Response& response, std::string text, int status = 200);
// Appends `text` as a JSON string, exactly as send_json writes one.
void append_json_string(std::string& out, std::string_view text);
// Appends a number exactly as send_json writes one: the writer's shortest
// round-trip form, ".0" on whole numbers, null for what is not finite.
void append_json_number(std::string& out, double value);
// The same written at `out`, which has room for kJsonNumberRoom characters;
// answers the end of what was written.
inline constexpr std::size_t kJsonNumberRoom = 40;
char* write_json_number(char* out, double value);
// Whether send_json writes `text` as it is between quotes, with no escapes.
bool is_plain_json_text(std::string_view text);
inline void send_rejection(httplib::Response& response, const Rejection& rejection) {
  send_error(response, rejection.status, rejection.message);
}

// Sends the answer's body as it stands. The library as Debian builds it would
// Brotli- or gzip-compress any text answer the browser accepts so, which for a
// large analysis costs far more than the analysis itself; on loopback it saves
// nothing. Every routed answer and static file goes through this.
void send_uncompressed(httplib::Response& response);

// Runs `work`; any failure it lets escape is answered with `status` and `message`
// in the error envelope. Nothing done before the failure is undone.
template <typename Work>
void guarded(httplib::Response& response, int status, std::string_view message, Work&& work) {
  try {
    work();
  } catch (...) {
    send_error(response, status, message);
  }
}

// The generic guard: 500 "An error occurred".
template <typename Work>
void with_generic_guard(httplib::Response& response, Work&& work) {
  guarded(response, 500, kGenericErrorMessage, std::forward<Work>(work));
}

// The integer of an `<int:...>` segment; nullopt when it does not fit 64 bits,
// which names no row.
std::optional<std::uint64_t> path_integer(const httplib::Request& request);

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Registers routes by method and exact path. `<int:name>` in a pattern matches
// one run of decimal digits. `finish` answers 405 for the other methods of every
// known path.
class Router {
 public:
  explicit Router(httplib::Server& server) : server_(server) {}
  void add(std::initializer_list<std::string_view> methods, std::string_view path_pattern,
           Handler handler);
  void get(std::string_view path, Handler handler) { add({"GET"}, path, std::move(handler)); }
  void post(std::string_view path, Handler handler) { add({"POST"}, path, std::move(handler)); }
  void del(std::string_view path, Handler handler) { add({"DELETE"}, path, std::move(handler)); }
  void finish();

 private:
  struct KnownPath {
    std::string regex;
    std::vector<std::string> methods;
  };
  httplib::Server& server_;
  std::vector<KnownPath> known_paths_;
};

}  // namespace tavrel::http
