/*
 * Checks by exact syntax whether a server's text may be sent back in If-Range. range_validator
 * picks the text from a stored ResponseHead, and Client::get tests it again with
 * is_range_validator before building the header. Both rest on the same two predicates, so a
 * non-empty pick also passes the later test.
 */
#include "net/validator.h"

#include <algorithm>
#include <array>

namespace ornaway::net {

namespace {

bool is_digit(char character) { return character >= '0' && character <= '9'; }

// Does no bounds check: the caller must make sure that at + count lies within the text.
bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                     text.begin() + static_cast<std::ptrdiff_t>(at + count), is_digit);
}

template <std::size_t N>
bool one_of(std::string_view piece, const std::array<std::string_view, N>& names) {
  return std::ranges::find(names, piece) != names.end();
}

}  // namespace

bool is_strong_entity_tag(std::string_view text) {
  // The size test keeps a lone quotation mark from serving as both ends; an empty tag, two
  // quotation marks, passes.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  const std::string_view inside = text.substr(1, text.size() - 2);
  return std::ranges::all_of(inside, [](char character) {
    // Where char is signed, bytes from 0x80 up would compare as negative without this cast.
    const auto byte = static_cast<unsigned char>(character);
    return byte == 0x21 || (byte >= 0x23 && byte <= 0x7E) || byte >= 0x80;
  });
}

bool is_http_date(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  static constexpr std::array<std::string_view, 7> days = {"Mon", "Tue", "Wed", "Thu",
                                                           "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> months = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Makes every fixed offset below valid; the last digits read end at 25, where " GMT" begins.
  if (text.size() != 29) return false;
  // Only the shape is tested, case-sensitively: day 99 passes, "sun" does not.
  return one_of(text.substr(0, 3), days) && text.substr(3, 2) == ", " && digits_at(text, 5, 2) &&
         text[7] == ' ' && one_of(text.substr(8, 3), months) && text[11] == ' ' &&
         digits_at(text, 12, 4) && text[16] == ' ' && digits_at(text, 17, 2) && text[19] == ':' &&
         digits_at(text, 20, 2) && text[22] == ':' && digits_at(text, 23, 2) &&
         text.substr(25) == " GMT";
}

bool is_range_validator(std::string_view text) {
  return is_strong_entity_tag(text) || is_http_date(text);
}

std::string range_validator(const ResponseHead& head) {
  // A weak tag such as W/"a" gives an empty result even beside a well-formed date.
  if (!head.etag.empty()) return is_strong_entity_tag(head.etag) ? head.etag : std::string();
  return is_http_date(head.last_modified) ? head.last_modified : std::string();
}

}  // namespace ornaway::net
