#pragma once

// Text rules for addresses that every address parser of the client shares.

#include <optional>
#include <string>
#include <string_view>

namespace ornaway::net {

/// Leading and trailing controls and spaces removed, tabs and line breaks removed everywhere, as
/// browsers read an address typed by a person.
std::string trimmed(std::string_view address);

/// The scheme before the first ':', when the address starts with one.
std::optional<std::string_view> scheme_of(std::string_view address);

}  // namespace ornaway::net
