/*
 * Fills a page template in one left-to-right pass, escaping each value it inserts and never
 * scanning inserted text again, so a value that itself holds {{ x }} stays literal.
 */
#include "http/template.hpp"

#include "core/text.hpp"

namespace tavrel::http {
namespace {

// Looks at each input character once, so the & of an entity just written is not escaped again.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string render_template(std::string_view text, const std::map<std::string, std::string>& variables) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    // For "Hi {{ name }}!" open is 3 and close is 11, so the six characters between trim to "name"
    // and the scan resumes at 13.
    const std::string name(core::trim_ascii(text.substr(open + 2, close - open - 2)));
    out.append(text.substr(pos, open - pos));
    if (const auto found = variables.find(name); found != variables.end()) {
      out += escape_html(found->second);
    } else {
      out.append(text.substr(open, close + 2 - open));
    }
    pos = close + 2;
  }
  // Also carries an unclosed {{ and everything after it through unchanged.
  out.append(text.substr(pos));
  return out;
}

}  // namespace tavrel::http
