#include "core/install_state.h"

#include <cstddef>
#include <set>
#include <span>

#include "base/json.h"
#include "core/file_replacement.h"

namespace ornaway::core {

namespace {

using platform::Path;
using Parsed = nlohmann::json;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string unreadable_state_text(const Path& file, const std::string& error) {
  return "Fichier d'état illisible " + platform::to_utf8(file) + " : " + error;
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

// Copies `bytes` to the first backup name that is free; an earlier backup is never replaced.
Result<void> keep_backup(const Path& liveries_dir, std::string_view bytes) {
  constexpr int attempts = 1000;
  std::string last_error;
  for (int number = 0; number < attempts; ++number) {
    std::string name(STATE_BACKUP_FILE);
    if (number > 0) {
      name += '.';
      name += std::to_string(number);
    }
    auto output = platform::File::create_new(liveries_dir / name);
    if (!output) {
      last_error = output.error();
      if (platform::file_kind(liveries_dir / name, platform::Links::do_not_follow) ==
          platform::FileKind::none) {
        return std::unexpected(last_error);  // not a name taken, a real failure
      }
      continue;
    }
    if (auto result = output->write_all(std::as_bytes(std::span(bytes))); !result) return result;
    if (auto result = output->flush_to_disk(); !result) return result;
    return output->close();
  }
  return std::unexpected(last_error);
}

// A present state file that does not read as a state would lose its records to the next write;
// its bytes are kept beside it first. One that cannot be read at all stops the write.
Result<void> keep_unreadable_state(const Path& liveries_dir) {
  const Path file = state_path(liveries_dir);
  if (platform::file_kind(file, platform::Links::follow) == platform::FileKind::none) return {};
  auto text = platform::read_file(file, LONGEST_STATE_FILE);
  if (!text) return std::unexpected(unreadable_state_text(file, text.error()));
  if (parse_state(*text)) return {};
  return keep_backup(liveries_dir, *text);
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
  auto text = platform::read_file(state_path(liveries_dir), LONGEST_STATE_FILE);
  if (!text) return {};
  return parse_state(*text).value_or(InstalledState{});
}

Result<InstalledState> read_state_for_change(const Path& liveries_dir) {
  const Path file = state_path(liveries_dir);
  // A missing file, or a link that leads nowhere, holds no record.
  if (platform::file_kind(file, platform::Links::follow) == platform::FileKind::none) return {};
  auto text = platform::read_file(file, LONGEST_STATE_FILE);
  if (!text) return std::unexpected(unreadable_state_text(file, text.error()));
  return parse_state(*text).value_or(InstalledState{});
}

Result<void> write_state(const Path& liveries_dir, const InstalledState& state) {
  if (auto created = platform::create_directories(liveries_dir); !created) return created;
  if (auto kept = keep_unreadable_state(liveries_dir); !kept) return kept;
  return replace_file(state_path(liveries_dir), format_state(state));
}

}  // namespace ornaway::core
