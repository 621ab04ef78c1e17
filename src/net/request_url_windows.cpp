// The address rules of request_url.cpp without libcurl, which the Windows build does not have:
// the same written-out form and the same refusals, as the shared tests check on both systems.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "net/request_url.h"
#include "net/url_text.h"

namespace ornaway::net {

namespace {

struct Address {
  std::string scheme;  // lower case
  // Absent means there was no '@'; empty means there was one with no name before it. `written_out`
  // relies on the difference: ":p@h" has an empty user and the password "p".
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;  // lower case, brackets kept around an IPv6 address
  std::string port;  // empty when absent or the scheme's default
  std::string rest;  // path, query and fragment
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters that no host name holds (an IPv6 address is checked on its own).
bool valid_host(std::string_view host) {
  if (host.starts_with('[')) {
    // Three characters are the least that leave something between the brackets.
    if (host.size() < 3 || !host.ends_with(']')) return false;
    for (const char c : host.substr(1, host.size() - 2)) {
      if (!is_digit(c) && !(c >= 'a' && c <= 'f') && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (const char c : host) {
    // Compared as unsigned, since a plain char may be negative and bytes from 0x80 up would then
    // count as controls. Those bytes are accepted, and so is an empty host, which `parse` refuses
    // itself for web addresses.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || std::string_view("/\\#?@[]{}<>|^`\"'%").contains(c)) {
      return false;
    }
  }
  return true;
}

// RFC 3986's removal of "." and ".." segments from a path.
std::string without_dot_segments(std::string_view path) {
  // Works as a stack of views into `path`: ".." pops, "." is skipped, the rest is pushed.
  // "/a/b/../c" leaves a and c and gives "/a/c". Empty segments are kept, so "/a//b" and a
  // trailing slash survive the join.
  std::vector<std::string_view> segments;
  const bool absolute = path.starts_with('/');
  if (absolute) path.remove_prefix(1);
  bool ends_in_folder = false;
  while (true) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    ends_in_folder = segment == "." || segment == "..";
    if (segment == "..") {
      // A ".." above the root has nothing to pop and is dropped: "/../a" becomes "/a".
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    if (path.empty()) ends_in_folder = true;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) result += '/';
    result += segments[i];
  }
  // A path that ends in "." or ".." names a folder: "/a/b/.." leaves just a, and the result is
  // "/a/" rather than "/a".
  if (ends_in_folder && !result.ends_with('/')) result += '/';
  return result;
}

// Spaces, controls and bytes beyond ASCII percent-encoded.
std::string encoded(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // '%' passes unchanged, so text that is already encoded is not encoded twice. A space, 0x20,
    // splits into digits 2 and 0 and becomes "%20".
    if (byte <= 0x20 || byte >= 0x7F) {
      result += '%';
      result += digits[byte >> 4];
      result += digits[byte & 0x0F];
    } else {
      result += c;
    }
  }
  return result;
}

// What `parse` does with a space in the path, query or fragment. With `refused` nothing is
// encoded, so bytes beyond ASCII stay as they are too.
enum class Spaces { refused, encoded };

std::optional<Address> parse(std::string_view text, Spaces spaces) {
  const auto scheme = scheme_of(text);
  if (!scheme) return std::nullopt;
  // Skips the scheme and its colon. Without "//" after it, as in "mailto:a", there is no authority
  // to split and the address is refused.
  std::string_view rest = text.substr(scheme->size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  Address address;
  address.scheme = ascii_lower(*scheme);
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? "" : rest.substr(authority_end);

  // The last '@' ends the user part and the first ':' inside it starts the password, so
  // "u@x:p:q@h" gives user "u@x", password "p:q" and host "h".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    const auto colon = user_info.find(':');
    address.user = std::string(user_info.substr(0, colon));
    if (colon != std::string_view::npos)
      address.password = std::string(user_info.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  const auto port_colon = authority.rfind(':');
  // In "[::1]" the last colon lies inside the brackets and belongs to the host; in "[::1]:8080" it
  // follows the ']' and starts the port. With no closing bracket the whole text stays the host,
  // and valid_host refuses it.
  if (port_colon != std::string_view::npos &&
      (!authority.starts_with('[') || authority.rfind(']') < port_colon)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  const bool web = address.scheme == "http" || address.scheme == "https";
  if ((web && host.empty()) || !valid_host(host)) return std::nullopt;
  address.host = ascii_lower(host);
  if (!port.empty()) {
    // The order matters: the length and digit tests come first, so std::stoul cannot throw. Five
    // digits still allow 70000, which the last test refuses.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit) ||
        std::stoul(std::string(port)) > 65535) {
      return std::nullopt;
    }
    const auto number = std::stoul(std::string(port));
    const bool default_port =
        (address.scheme == "http" && number == 80) || (address.scheme == "https" && number == 443);
    // Writing the number back drops leading zeros: "08080" becomes "8080", and "0080" with http
    // equals the default and is left out.
    if (!default_port) address.port = std::to_string(number);
  }

  const auto query = tail.find_first_of("?#");
  // Dot segments are resolved in the path alone; a "/../" inside the query or fragment is data and
  // stays.
  std::string path = without_dot_segments(tail.substr(0, query));
  if (path.empty()) path = "/";
  std::string after = query == std::string_view::npos ? "" : std::string(tail.substr(query));
  if (spaces == Spaces::encoded) {
    path = encoded(path);
    after = encoded(after);
  } else if ((path + after).find(' ') != std::string::npos) {
    return std::nullopt;
  }
  address.rest = path + after;
  return address;
}

std::string written_out(const Address& address, bool with_password) {
  std::string text = address.scheme + "://";
  // The '@' is written only when something stands before it. ":p@h" without its password becomes
  // just "h"; with it, ":p@h" is restored.
  if (address.user && (!address.user->empty() || (with_password && address.password))) {
    text += *address.user;
    if (with_password && address.password) text += ":" + *address.password;
    text += '@';
  }
  text += address.host;
  if (!address.port.empty()) text += ":" + address.port;
  return text + address.rest;
}

}  // namespace

std::string shown_url(std::string_view url) {
  const auto address = parse(url, Spaces::encoded);
  // An address without a password, or one that cannot be parsed, comes back exactly as given;
  // otherwise the result is the normalised form.
  if (!address || !address->password) return std::string(url);
  return written_out(*address, false);
}

std::expected<std::string, std::string> request_url(std::string_view address) {
  const std::string text = trimmed(address);
  const auto scheme = scheme_of(text);
  if (!scheme) return std::unexpected("builder error");
  if (!has_web_scheme(text)) {
    const auto other = parse(text, Spaces::refused);
    // An address that `parse` refuses still appears in the message, with its scheme lowered:
    // "MAILTO:a" is shown as "mailto:a".
    return std::unexpected("builder error for url (" +
                           shown_url(other ? written_out(*other, true)
                                           : ascii_lower(*scheme) + text.substr(scheme->size())) +
                           ")");
  }
  const auto url = parse(text, Spaces::encoded);
  if (!url) return std::unexpected("builder error");
  return written_out(*url, true);
}

}  // namespace ornaway::net
