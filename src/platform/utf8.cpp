/*
 * Copies text, keeping each well-formed UTF-8 sequence and putting U+FFFD in place of malformed
 * bytes.
 */
#include "base/utf8.h"

#include "platform/platform.h"

namespace ornaway::platform {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

std::string sanitize_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const int length = utf8_sequence_length(text);
    if (length > 0) {
      result.append(text.substr(0, length));
      text.remove_prefix(length);
    } else {
      result.append(replacement_character);
      // The negated length counts the malformed bytes; 0 here would never end the loop.
      text.remove_prefix(-length);
    }
  }
  return result;
}

}  // namespace ornaway::platform
