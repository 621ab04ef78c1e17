/*
 * Decodes JSON values into C++ strings and 64-bit integers, or gives a text saying what was found
 * and what was expected. The number decoders keep two failures apart: a value of the wrong kind is
 * an invalid type, an integer outside the range is an invalid value. Both texts describe the value
 * through describe_value.
 */
#include "bridge/decode.h"

#include <cstdio>

namespace ornaway::bridge {

namespace {

// Escapes quotes, backslashes and ASCII control characters; bytes from 0x80 up are copied, which
// keeps UTF-8 text whole.
std::string debug_quoted(std::string_view text) {
  std::string result = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      default:
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass
        // for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
          result += escape;
        } else {
          result += c;
        }
    }
  }
  return result + "\"";
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_value(value) + ", expected " + std::string(expected);
}

}  // namespace

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    // Binary and discarded values end here.
    default:
      return "unexpected value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

Result<std::string> Decoder<std::string>::decode(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::int64_t> Decoder<std::int64_t>::decode(const Json& value) {
  if (const auto number = signed_integer(value)) return *number;
  // An unsigned number gets this far only when it is too large: 9223372036854775808 is an invalid
  // value, whereas 1.5 is an invalid type.
  if (value.is_number_unsigned()) return std::unexpected(invalid_value(value, "i64"));
  return std::unexpected(invalid_type(value, "i64"));
}

Result<std::uint64_t> Decoder<std::uint64_t>::decode(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Integers stored as signed may still be zero or more, so the sign decides; -1 gives "invalid
  // value: integer `-1`, expected u64".
  if (value.is_number_integer()) {
    if (value.get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::unexpected(invalid_value(value, "u64"));
  }
  return std::unexpected(invalid_type(value, "u64"));
}

}  // namespace ornaway::bridge
