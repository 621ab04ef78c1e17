#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ornaway::app {

inline constexpr int window_icon_side = 16;
inline constexpr std::size_t window_icon_bytes = window_icon_side * window_icon_side * 4;

/// The window's icon: the 16 px image of the program's icon as RGBA pixels, row by row.
extern const std::array<std::uint8_t, window_icon_bytes> window_icon_rgba;

}  // namespace ornaway::app
