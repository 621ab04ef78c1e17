#include "net/request_url.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace ornaway::net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = to_lower(c);
  return result;
}

// Leading and trailing controls and spaces go, tabs and line breaks go everywhere, as browsers
// read an address typed by a person.
std::string trimmed(std::string_view address) {
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!address.empty() && is_blank(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_blank(address.back())) address.remove_suffix(1);
  std::string result;
  for (const char c : address) {
    if (c != '\t' && c != '\n' && c != '\r') result += c;
  }
  return result;
}

// The scheme before the first ':', when the address starts with one.
std::optional<std::string_view> scheme_of(std::string_view address) {
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_scheme_char = [&](char c) {
    return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  if (address.empty() || !is_alpha(address.front())) return std::nullopt;
  for (std::size_t i = 1; i < address.size(); ++i) {
    if (address[i] == ':') return address.substr(0, i);
    if (!is_scheme_char(address[i])) return std::nullopt;
  }
  return std::nullopt;
}

// The address as libcurl writes it out, host in lower case; nothing when it cannot parse it.
std::optional<std::string> written_out(const std::string& address, unsigned int flags) {
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const CurlText owned_host(host);
    if (curl_url_set(url.get(), CURLUPART_HOST, lower(host).c_str(), 0) != CURLUE_OK) {
      return std::nullopt;
    }
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, CURLU_NO_DEFAULT_PORT) != CURLUE_OK) {
    return std::nullopt;
  }
  const CurlText owned_text(text);
  return std::string(text);
}

}  // namespace

std::string shown_url(std::string_view url) {
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  const std::string text(url);
  char* password = nullptr;
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_PASSWORD, &password, 0) != CURLUE_OK) {
    return text;
  }
  curl_free(password);
  char* user = nullptr;
  curl_url_get(parsed.get(), CURLUPART_USER, &user, 0);
  const CurlText owned_user(user);
  if (!user || *user == '\0') curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
  char* without_password = nullptr;
  if (curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_URL, &without_password, 0) != CURLUE_OK) {
    return "";
  }
  const CurlText owned(without_password);
  return without_password;
}

bool has_web_scheme(std::string_view address) {
  const auto scheme = scheme_of(address);
  return scheme && (lower(*scheme) == "http" || lower(*scheme) == "https");
}

std::expected<std::string, std::string> request_url(std::string_view address) {
  const std::string text = trimmed(address);
  const auto scheme = scheme_of(text);
  if (!scheme) return std::unexpected("builder error");
  if (!has_web_scheme(text)) {
    const auto other = written_out(text, CURLU_NON_SUPPORT_SCHEME);
    return std::unexpected("builder error for url (" +
                           shown_url(other.value_or(lower(*scheme) + text.substr(scheme->size()))) +
                           ")");
  }
  auto url = written_out(text, CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (!url) return std::unexpected("builder error");
  return std::move(*url);
}

}  // namespace ornaway::net
