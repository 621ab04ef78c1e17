#pragma once

#include <string_view>
#include <vector>

namespace ornaway {

/// The pieces of `text` between any of the `separators`, empty ones left out. The pieces point
/// into `text`.
std::vector<std::string_view> non_empty_pieces(std::string_view text, std::string_view separators);

}  // namespace ornaway
