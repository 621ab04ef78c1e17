/*
 * Parses, normalises and masks addresses with libcurl's URL API. request_url trims the text and
 * looks at its scheme: a web address is rebuilt by written_out, another scheme ends in an error
 * text that goes through shown_url. The strings and handles libcurl returns are its own
 * allocations, so unique_ptr wrappers release them with curl_free and curl_url_cleanup.
 */
#include "net/request_url.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "base/ascii.h"
#include "net/url_text.h"

namespace ornaway::net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// The address as libcurl writes it out, host in lower case; nothing when it cannot parse it.
std::optional<std::string> written_out(const std::string& address, unsigned int flags) {
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), flags) != CURLUE_OK) {
    return std::nullopt;
  }
  char* host = nullptr;
  // libcurl keeps the host's letter case as typed, so it is read, lowered and set again. An
  // address without a host skips this step.
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const CurlText owned_host(host);
    if (curl_url_set(url.get(), CURLUPART_HOST, ascii_lower(host).c_str(), 0) != CURLUE_OK) {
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
  // Without a password, or when the text cannot be parsed, the address is returned exactly as
  // given, not in its written-out form.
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
    // Empty rather than the original text, which is known to hold a password at this point.
    return "";
  }
  const CurlText owned(without_password);
  return without_password;
}

std::expected<std::string, std::string> request_url(std::string_view address) {
  const std::string text = trimmed(address);
  const auto scheme = scheme_of(text);
  if (!scheme) return std::unexpected("builder error");
  if (!has_web_scheme(text)) {
    // Spaces are not allowed here, so an address that holds one falls back to the typed text with
    // just its scheme lowered.
    const auto other = written_out(text, CURLU_NON_SUPPORT_SCHEME);
    return std::unexpected(
        "builder error for url (" +
        shown_url(other.value_or(ascii_lower(*scheme) + text.substr(scheme->size()))) + ")");
  }
  auto url = written_out(text, CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (!url) return std::unexpected("builder error");
  return std::move(*url);
}

}  // namespace ornaway::net
