#include "core/install_state.h"

#include <cstddef>
#include <limits>
#include <set>
#include <span>

namespace ornaway::core {

namespace {

using platform::Path;
using Parsed = nlohmann::json;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::optional<std::int64_t> signed_integer(const Parsed& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return {};
}

std::optional<std::vector<std::string>> strings(const Parsed& value) {
  if (!value.is_array()) return {};
  std::vector<std::string> result;
  result.reserve(value.size());
  for (const Parsed& element : value) {
    if (!element.is_string()) return {};
    result.push_back(element.get<std::string>());
  }
  return result;
}

std::optional<InstalledPack> installed_pack(const Parsed& record) {
  const Parsed *name = nullptr, *version = nullptr, *liveries = nullptr;
  if (record.is_object()) {
    const auto member = [&](const char* key) -> const Parsed* {
      const auto found = record.find(key);
      return found == record.end() ? nullptr : &*found;
    };
    name = member("name");
    version = member("version");
    liveries = member("liveries");
  } else if (record.is_array() && record.size() == 3) {
    name = &record[0];
    version = &record[1];
    liveries = &record[2];
  }
  if (name == nullptr || version == nullptr || liveries == nullptr || !name->is_string()) return {};
  auto number = signed_integer(*version);
  auto references = strings(*liveries);
  if (!number || !references) return {};
  return InstalledPack{name->get<std::string>(), *number, std::move(*references)};
}

// Writes `bytes` to `file` through a temporary file in the same folder, so that an interruption
// leaves the old file or the new one, never a part of one.
Result<void> replace_file(const Path& file, std::string_view bytes) {
  Path temporary = file;
  temporary += ".tmp";
  auto written = [&]() -> Result<void> {
    auto output = platform::File::create(temporary);
    if (!output) return std::unexpected(output.error());
    if (auto result = output->write_all(std::as_bytes(std::span(bytes))); !result) return result;
    if (auto result = output->flush_to_disk(); !result) return result;
    if (auto result = output->close(); !result) return result;
    return platform::rename_replacing(temporary, file);
  }();
  if (!written) (void)platform::remove_file(temporary);
  return written;
}

// A present state file that does not read as a state would lose its records to the next write;
// its bytes are kept beside it first.
Result<void> keep_unreadable_state(const Path& liveries_dir) {
  const Path file = state_path(liveries_dir);
  if (platform::file_kind(file, platform::Links::do_not_follow) == platform::FileKind::none) {
    return {};
  }
  auto text = platform::read_file(file);
  if (text && parse_state(*text)) return {};
  const Path backup = liveries_dir / STATE_BACKUP_FILE;
  if (text) return replace_file(backup, *text);
  return platform::rename_replacing(file, backup);
}

}  // namespace

Path state_path(const Path& liveries_dir) { return liveries_dir / STATE_FILE; }

std::optional<InstalledState> parse_state(std::string_view text) {
  if (text.starts_with(byte_order_mark)) return {};

  // The DOM keeps the last of a repeated key, which is right for the outer object; a member
  // repeated inside one record makes the whole file invalid, which only the parser sees.
  bool repeated_member = false;
  std::set<std::string> record_members;
  const auto watch = [&](int depth, Parsed::parse_event_t event, Parsed& parsed) {
    if (depth == 1 && event == Parsed::parse_event_t::object_start) record_members.clear();
    if (depth == 2 && event == Parsed::parse_event_t::key) {
      const auto& key = parsed.get_ref<const std::string&>();
      if ((key == "name" || key == "version" || key == "liveries") &&
          !record_members.insert(key).second) {
        repeated_member = true;
      }
    }
    return true;
  };
  const Parsed document = Parsed::parse(text, watch, false);
  if (document.is_discarded() || !document.is_object() || repeated_member) return {};

  InstalledState state;
  for (const auto& [key, record] : document.items()) {
    auto pack = installed_pack(record);
    if (!pack) return {};
    state.insert_or_assign(key, std::move(*pack));
  }
  return state;
}

std::string format_state(const InstalledState& state) {
  return to_json(state).dump(2, ' ', false, Json::error_handler_t::replace);
}

InstalledState read_state(const Path& liveries_dir) {
  auto text = platform::read_file(state_path(liveries_dir));
  if (!text) return {};
  return parse_state(*text).value_or(InstalledState{});
}

Result<void> write_state(const Path& liveries_dir, const InstalledState& state) {
  if (auto created = platform::create_directories(liveries_dir); !created) return created;
  if (auto kept = keep_unreadable_state(liveries_dir); !kept) return kept;
  return replace_file(state_path(liveries_dir), format_state(state));
}

}  // namespace ornaway::core
