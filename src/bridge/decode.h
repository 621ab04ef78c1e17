#pragma once

// Typed decoding of command arguments. A mismatch is described the way the page's JSON reader
// words it: "invalid type: string \"7\", expected i64", "missing field `sha256`".

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "bridge/json.h"

namespace ornaway::bridge {

/// How a JSON value reads in a mismatch text: `null`, "boolean `true`", "integer `5`",
/// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);

/// "invalid type: <value>, expected <expected>"
std::string invalid_type(const Json& value, std::string_view expected);

/// Turns one JSON value into a typed value; specialise for each argument type.
template <typename T>
struct Decoder;

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const Json& value);
};

template <>
struct Decoder<std::int64_t> {
  static Result<std::int64_t> decode(const Json& value);
};

template <>
struct Decoder<std::uint64_t> {
  static Result<std::uint64_t> decode(const Json& value);
};

template <typename T>
struct Decoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (const Json& element : value) {
      auto item = Decoder<T>::decode(element);
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  }
};

/// An optional member: absent or null is nothing, anything else must be a `T`.
template <typename T>
struct Decoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const Json& value) {
    if (value.is_null()) return std::optional<T>();
    auto item = Decoder<T>::decode(value);
    if (!item) return std::unexpected(std::move(item.error()));
    return std::optional<T>(std::move(*item));
  }
};

template <typename T>
Result<T> decode(const Json& value) {
  return Decoder<T>::decode(value);
}

template <typename T>
inline constexpr bool is_optional_member = false;
template <typename T>
inline constexpr bool is_optional_member<std::optional<T>> = true;

/// One member of a record: its JSON name and where it goes.
template <typename Record, typename Member>
struct Field {
  std::string_view name;
  Member Record::*member;
};

/// Decodes a JSON object into a record: members are read in byte order of their names and the
/// first mismatch is reported; then the first missing field, in declaration order. A field of
/// `std::optional` type may be missing. Members that the record does not have are ignored.
template <typename Record, typename... Members>
Result<Record> decode_record(const Json& value, std::string_view record_name,
                             Field<Record, Members>... fields) {
  if (!value.is_object()) {
    return std::unexpected(invalid_type(value, "struct " + std::string(record_name)));
  }
  Record record{};
  bool seen[sizeof...(Members)] = {};
  std::vector<const std::string*> keys;
  for (auto member = value.begin(); member != value.end(); ++member) keys.push_back(&member.key());
  std::ranges::sort(keys, [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* key_pointer : keys) {
    const std::string& key = *key_pointer;
    const Json& member_value = value.at(key);
    std::string error;
    std::size_t index = 0;
    const auto try_field = [&](auto field) {
      const bool matches = key == field.name;
      if (matches) {
        seen[index] = true;
        auto decoded = decode<std::remove_cvref_t<decltype(record.*(field.member))>>(member_value);
        if (decoded) {
          record.*(field.member) = std::move(*decoded);
        } else {
          error = std::move(decoded.error());
        }
      }
      ++index;
      return matches;
    };
    (try_field(fields) || ...);
    if (!error.empty()) return std::unexpected(std::move(error));
  }
  std::size_t index = 0;
  std::string missing;
  const auto check_field = [&](auto field) {
    using Member = std::remove_cvref_t<decltype(record.*(field.member))>;
    if (!seen[index++] && !is_optional_member<Member>) {
      missing = "missing field `" + std::string(field.name) + "`";
    }
    return !missing.empty();
  };
  (check_field(fields) || ...);
  if (!missing.empty()) return std::unexpected(std::move(missing));
  return record;
}

}  // namespace ornaway::bridge
