#pragma once

// Turns the address a caller gives into the one the client requests and names in its errors.

#include <expected>
#include <string>
#include <string_view>

namespace ornaway::net {

/// The absolute HTTP or HTTPS address in its written-out form (scheme and host in lower case,
/// the scheme's default port dropped, spaces percent-encoded), or the "builder error" text: with
/// " for url (...)" when the address is absolute but not HTTP or HTTPS, without it otherwise.
std::expected<std::string, std::string> request_url(std::string_view address);

/// The address as an error message shows it: without the password of its user part, which would
/// otherwise reach the screen in the clear.
std::string shown_url(std::string_view url);

/// Whether an address's scheme is HTTP or HTTPS.
bool has_web_scheme(std::string_view address);

}  // namespace ornaway::net
