#pragma once

// The application's configuration, fixed when the program is built.

#include <string_view>

namespace ornaway::app {

inline constexpr std::string_view product_name = "Ornaway";
inline constexpr std::string_view version = ORNAWAY_VERSION;
inline constexpr std::string_view description = "Installeur de liveries DCS communautaires";
inline constexpr std::string_view package_name = "ornaway-launcher";
inline constexpr std::string_view identifier = "fr.ornaway.ornaway";

}  // namespace ornaway::app
