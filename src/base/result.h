#pragma once

#include <expected>
#include <string>

namespace ornaway {

/// A value, or the text that says why there is none (the user's words where it reaches them).
template <typename T>
using Result = std::expected<T, std::string>;

}  // namespace ornaway
