#include "http/frame.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/check.hpp"
#include "core/json_values.hpp"
#include "core/text.hpp"
#include "http/values.hpp"

namespace tavrel::http {
namespace {

const Json& null_json() {
  static const Json null_value;
  return null_value;
}

std::string to_regex(std::string_view pattern) {
  std::string regex;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i).starts_with("<int:")) {
      const std::size_t close = pattern.find('>', i);
      TAVREL_CHECK(close != std::string_view::npos, "a route pattern closes every <int: with >");
      regex += "([0-9]+)";
      i = close + 1;
      continue;
    }
    const char c = pattern[i++];
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) regex.push_back('\\');
    regex.push_back(c);
  }
  return regex;
}

std::string dump(const auto& answer) {
  // Replace ill-formed UTF-8 rather than fail while answering.
  return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_chunked(const httplib::Request& request) {
  return core::to_lower_ascii(core::trim_ascii(request.get_header_value("Transfer-Encoding"))) == "chunked";
}

// Reads the whole body itself before calling `handler`. The library's own read
// would treat a body sent as application/x-www-form-urlencoded (curl's default
// for -d) as a form and refuse it past 8 KiB. The library checks a declared
// Content-Length against the limit itself; a chunked body is counted here as
// it arrives. A request with neither has no body (HTTP/1.1): the library would
// otherwise wait for the connection to close.
httplib::Server::HandlerWithContentReader with_whole_body(const Handler& handler) {
  return [handler](const httplib::Request& request, httplib::Response& response,
                   const httplib::ContentReader& read_content) {
    httplib::Request with_body = request;
    if (!request.has_header("Content-Length") && !is_chunked(request)) return handler(with_body, response);
    // Room for the declared length and the padding that lets the body be parsed in place.
    const std::size_t declared = std::min<std::uint64_t>(request.get_header_value<std::uint64_t>("Content-Length"), kMaxRequestBodyBytes);
    with_body.body.reserve(declared + kBodyPadding);
    bool too_large = false;
    const bool complete = read_content([&](const char* data, std::size_t length) {
      if (length > kMaxRequestBodyBytes - with_body.body.size()) {
        too_large = true;
        return false;
      }
      with_body.body.append(data, length);
      return true;
    });
    if (too_large) {
      response.set_header("Connection", "close");  // the rest of the body is never read
      return send_error(response, 413, "Payload Too Large");
    }
    if (!complete) return;  // the library has set the failure status (413 past the limit)
    handler(with_body, response);
  };
}

void register_method(httplib::Server& server, std::string_view method, const std::string& regex,
                     const Handler& routed) {
  const Handler handler = [routed](const httplib::Request& request, httplib::Response& response) {
    routed(request, response);
    send_uncompressed(response);
  };
  if (method == "GET") server.Get(regex, handler);
  else if (method == "POST") server.Post(regex, with_whole_body(handler));
  else if (method == "DELETE") server.Delete(regex, with_whole_body(handler));
  else if (method == "PUT") server.Put(regex, with_whole_body(handler));
  else if (method == "PATCH") server.Patch(regex, with_whole_body(handler));
}

}  // namespace

void send_uncompressed(httplib::Response& response) {
  if (response.body.empty()) return;
  auto body = std::make_shared<const std::string>(std::move(response.body));
  response.body.clear();
  const std::string content_type = response.get_header_value("Content-Type");
  response.headers.erase("Content-Type");  // the provider sets it again
  response.set_content_provider(
      body->size(), content_type.c_str(),
      [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, std::min(length, body->size() - offset));
      });
}

bool is_missing(const Json& value) { return core::is_missing(value); }

Json read_raw_json_body(const httplib::Request& request) {
  if (core::trim_ascii(request.body).empty()) return Json();
  // Checked as the parser descends, so no deeper value is ever built.
  return Json::parse(request.body, [](int depth, Json::parse_event_t, Json&) {
    if (static_cast<std::size_t>(depth) > core::kMaxJsonDepth) throw std::invalid_argument("body is nested too deeply");
    return true;
  });
}

Json read_json_body(const httplib::Request& request) {
  Json body = read_raw_json_body(request);
  if (is_missing(body)) return Json::object();
  return body;
}

const Json& body_value(const Json& body, std::string_view key) {
  if (!body.is_object()) throw std::invalid_argument("body is not an object");
  const auto found = body.find(std::string(key));
  return found == body.end() ? null_json() : *found;
}

std::string query_value(const httplib::Request& request, const char* name) {
  return request.has_param(name) ? request.get_param_value(name) : std::string();
}

SequenceInput read_sequence_input(const Json& body, std::string_view key,
                                  std::string_view required_message) {
  const Json& value = body_value(body, key);
  if (is_missing(value)) return sequence_input_from_text("", required_message);
  return sequence_input_from_text(value.get_ref<const std::string&>(), required_message);
}

SequenceInput sequence_input_from_text(std::string_view raw, std::string_view required_message) {
  SequenceInput input;
  input.text = std::string(core::trim_unicode(raw));
  if (input.text.empty()) {
    input.rejection = Rejection{400, std::string(required_message)};
  } else if (input.text.size() > kMaxSequenceLength && core::count_code_points(input.text) > kMaxSequenceLength) {
    // A code point takes at least one byte: only a longer text needs counting.
    input.rejection = Rejection{400, "Sequence too long"};
  }
  return input;
}

void send_json(httplib::Response& response, const Json& answer, int status) {
  send_json_text(response, dump(answer), status);
}

void send_json(httplib::Response& response, const nlohmann::json& answer, int status) {
  send_json_text(response, dump(answer), status);
}

void send_json_text(httplib::Response& response, std::string text, int status) {
  response.status = status;
  response.body = std::move(text);  // set_content would copy it
  response.headers.erase("Content-Type");
  response.set_header("Content-Type", "application/json");
}

bool is_plain_json_text(std::string_view text) {
  // Any byte below space or past ASCII, a quote or a backslash: written without
  // branches, so the compiler checks many bytes at a time.
  unsigned char escaped = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    escaped |= static_cast<unsigned char>(static_cast<unsigned char>(byte - 0x20) >= 0x60) |
               static_cast<unsigned char>(byte == '"') | static_cast<unsigned char>(byte == '\\');
  }
  return escaped == 0;
}

void append_json_string(std::string& out, std::string_view text) {
  if (!is_plain_json_text(text)) {
    out += dump(Json(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

namespace {

// For every number of at most four decimal places and less than 30,000 in
// size (checked one by one), the writer's form is that decimal itself: such
// numbers, of which answers carry many, are written digit by digit. Beyond
// that the writer's algorithm sometimes gives longer forms.
constexpr double kLargestPlainDecimal = 3e8;  // in ten-thousandths

char* write_ten_thousandths(char* out, std::int64_t count) {
  if (count < 0) *out++ = '-';
  const std::uint64_t magnitude = count < 0 ? static_cast<std::uint64_t>(-count) : static_cast<std::uint64_t>(count);
  out = std::to_chars(out, out + 24, magnitude / 10000).ptr;
  *out++ = '.';
  std::uint64_t fraction = magnitude % 10000;
  if (fraction == 0) {
    *out++ = '0';
    return out;
  }
  std::array<char, 4> digits{};
  for (int place = 3; place >= 0; --place, fraction /= 10) digits[place] = static_cast<char>('0' + fraction % 10);
  std::size_t length = 4;
  while (digits[length - 1] == '0') --length;
  return std::copy_n(digits.data(), length, out);
}

}  // namespace

char* write_json_number(char* out, double value) {
  if (!std::isfinite(value)) return std::copy_n("null", 4, out);
  const double scaled = std::nearbyint(value * 10000.0);
  if (scaled != 0.0 && std::fabs(scaled) <= kLargestPlainDecimal && scaled / 10000.0 == value) {
    return write_ten_thousandths(out, static_cast<std::int64_t>(scaled));
  }
  return nlohmann::detail::to_chars(out, out + kJsonNumberRoom, value);
}

void append_json_number(std::string& out, double value) {
  std::array<char, kJsonNumberRoom> buffer{};
  out.append(buffer.data(), static_cast<std::size_t>(write_json_number(buffer.data(), value) - buffer.data()));
}

void send_error(httplib::Response& response, int status, std::string_view message) {
  Json envelope = Json::object();
  envelope["error"] = std::string(message);
  send_json(response, envelope, status);
}

std::optional<std::uint64_t> path_integer(const httplib::Request& request) {
  if (request.matches.size() < 2) return std::nullopt;
  const std::string digits = request.matches[1].str();
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void Router::add(std::initializer_list<std::string_view> methods, std::string_view path_pattern,
                 Handler handler) {
  const std::string regex = to_regex(path_pattern);
  auto known = std::find_if(known_paths_.begin(), known_paths_.end(),
                            [&](const KnownPath& path) { return path.regex == regex; });
  if (known == known_paths_.end()) {
    known_paths_.push_back({regex, {}});
    known = std::prev(known_paths_.end());
  }
  for (std::string_view method : methods) {
    known->methods.emplace_back(method);
    register_method(server_, method, regex, handler);
  }
}

void Router::finish() {
  static const std::vector<std::string> kAllMethods = {"GET", "POST", "DELETE", "PUT", "PATCH"};
  const Handler not_allowed = [](const httplib::Request&, httplib::Response& response) {
    response.status = 405;
    response.set_content("Method Not Allowed", "text/plain");
  };
  for (const KnownPath& path : known_paths_) {
    for (const std::string& method : kAllMethods) {
      if (std::find(path.methods.begin(), path.methods.end(), method) != path.methods.end()) continue;
      register_method(server_, method, path.regex, not_allowed);
    }
  }
}

}  // namespace tavrel::http
