/*
 * Parses a Content-Range value strictly from left to right: the helpers cut what they matched off
 * the front of one shared view, so the order of the calls is the grammar, and the first mismatch
 * ends the reading with nothing.
 */
#include "net/content_range.h"

#include <charconv>

#include "base/ascii.h"

namespace ornaway::net {

namespace {

// The decimal number at the start of `text`, which it consumes; nothing without a digit.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  // A number past 64 bits fails here, with text left unconsumed.
  if (failure != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return number;
}

bool take(std::string_view& text, char character) {
  if (text.empty() || text.front() != character) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> read_content_range(std::string_view text) {
  constexpr std::string_view unit = "bytes ";
  if (!starts_with_ignoring_ascii_case(text, unit)) return std::nullopt;
  text.remove_prefix(unit.size());
  ContentRange range;
  const auto first = take_number(text);
  if (!first || !take(text, '-')) return std::nullopt;
  const auto last = take_number(text);
  if (!last || !take(text, '/') || *last < *first) return std::nullopt;
  range.first = *first;
  range.last = *last;
  if (text == "*") return range;
  range.complete_length = take_number(text);
  // Positions count from 0, so 0-99 fits a length of 100 but not 99; characters left after the
  // length also refuse the value.
  if (!range.complete_length || !text.empty() || *range.complete_length <= range.last) {
    return std::nullopt;
  }
  return range;
}

}  // namespace ornaway::net
