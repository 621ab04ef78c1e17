#include "host/page_requests.h"

namespace ornaway::host {

namespace {

// The part of `address` after `origin`: empty, or starting with '/', '?' or '#'; nothing when
// `address` is not a page of `origin`.
std::optional<std::string_view> rest_after_origin(std::string_view address,
                                                  std::string_view origin) {
  if (origin.empty() || !address.starts_with(origin)) return std::nullopt;
  const std::string_view rest = address.substr(origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  return rest;
}

}  // namespace

bool is_own_page(std::string_view address, std::string_view origin) {
  return rest_after_origin(address, origin).has_value();
}

PageAnswer answer_request(std::string_view address, std::string_view origin,
                          const ContentSource& content) {
  if (const auto rest = rest_after_origin(address, origin)) {
    std::string_view path = rest->substr(0, rest->find_first_of("?#"));
    if (path.empty()) path = "/";
    try {
      if (auto resource = content(path)) return {200, "OK", std::move(*resource)};
    } catch (...) {
      // Nothing may unwind into the webview; the request is answered as not found.
    }
  }
  return {404, "Not Found", {"Not Found", "text/plain"}};
}

}  // namespace ornaway::host
