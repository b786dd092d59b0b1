#pragma once
#include <string>

#include "core/service_address.hpp"

namespace tavrel::app {

inline constexpr const char* kBrowserAddress = core::kServiceOrigin;

// Asks the desktop's default browser to open `url`. Does nothing when there is
// no graphical session or no opener; never blocks for long and never throws.
void open_browser(const std::string& url) noexcept;

}  // namespace tavrel::app
