#pragma once
#include <string>

namespace tavrel::app {

inline constexpr const char* kBrowserAddress = "http://127.0.0.1:8080";

// Asks the desktop's default browser to open `url`. Does nothing when there is
// no graphical session or no opener; never blocks for long and never throws.
void open_browser(const std::string& url) noexcept;

}  // namespace tavrel::app
