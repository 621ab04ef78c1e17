/*
 * Cleans a typed address and reads its scheme by ASCII rules, independent of the locale. scheme_of
 * returns a view into its argument, so the text must outlive the result; has_web_scheme builds on
 * it and ignores letter case.
 */
#include "net/url_text.h"

#include "base/ascii.h"
#include "net/request_url.h"

namespace ornaway::net {

std::string trimmed(std::string_view address) {
  // The cast keeps bytes from 0x80 up, such as UTF-8 letters, from counting as blank where char is
  // signed.
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!address.empty() && is_blank(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_blank(address.back())) address.remove_suffix(1);
  std::string result;
  for (const char c : address) {
    if (c != '\t' && c != '\n' && c != '\r') result += c;
  }
  return result;
}

std::optional<std::string_view> scheme_of(std::string_view address) {
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_scheme_char = [&](char c) {
    return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  // A scheme starts with a letter, and the scan stops at the first character a scheme cannot hold:
  // "a/b:c" has none, while "localhost:80" yields "localhost".
  if (address.empty() || !is_alpha(address.front())) return std::nullopt;
  for (std::size_t i = 1; i < address.size(); ++i) {
    if (address[i] == ':') return address.substr(0, i);
    if (!is_scheme_char(address[i])) return std::nullopt;
  }
  return std::nullopt;
}

bool has_web_scheme(std::string_view address) {
  const auto scheme = scheme_of(address);
  return scheme && (ascii_lower(*scheme) == "http" || ascii_lower(*scheme) == "https");
}

}  // namespace ornaway::net
