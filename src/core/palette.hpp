/*
 * Supplies eight feature colours by index; the index wraps, so 8 gives the first colour again.
 */
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace tavrel::core {

inline constexpr std::array<std::string_view, 8> kFeaturePalette = {
    "#87ceeb", "#98fb98", "#ffb6c1", "#daa520", "#9370db", "#40e0d0", "#ff7f50", "#6495ed"};

inline std::string_view palette_color(std::size_t index) { return kFeaturePalette[index % kFeaturePalette.size()]; }

}  // namespace tavrel::core
