#pragma once
// The page template syntax: `{{ name }}` is replaced by the variable's text,
// HTML-escaped. Unknown names are left as they stand.
#include <map>
#include <string>
#include <string_view>

namespace tavrel::http {

std::string render_template(std::string_view text, const std::map<std::string, std::string>& variables);

}  // namespace tavrel::http
