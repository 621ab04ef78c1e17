/*
 * Reads and writes the JSON text that holds each pack's files and folders. Parsing is all or
 * nothing: one bad pack, path or digest discards the whole text, and readers then see no records.
 * A change goes through `record_pack_files`, which reads all the records, alters one and writes
 * the whole file back.
 */
#include "core/file_records.h"

#include <charconv>

#include "base/ascii.h"
#include "base/hex_text.h"
#include "base/json.h"
#include "base/pack_index.h"
#include "core/file_replacement.h"

namespace ornaway::core {

namespace {

using Parsed = nlohmann::json;

// Writing the number back must give the same text, so one pack cannot appear under two keys: "007"
// parses as 7 and "-0" as 0, and both are refused.
bool is_pack_key(const std::string& key) {
  std::int64_t id = 0;
  const auto [end, failure] = std::from_chars(key.data(), key.data() + key.size(), id);
  return failure == std::errc() && end == key.data() + key.size() && std::to_string(id) == key;
}

bool is_lower_digest(const std::string& text) {
  return is_sha256_text(text) && text == ascii_lower(text);
}

// Three members in all, with the three known names among them, leaves no room for an unknown one.
// The presence checks must come first, since `[]` on a const JSON object requires the key to
// exist.
std::optional<PackFiles> pack_files(const Parsed& value) {
  if (!value.is_object() || value.size() != 3 || !value.contains("files") ||
      !value.contains("folders") || !value.contains("version")) {
    return std::nullopt;
  }
  const Parsed& files = value["files"];
  const Parsed& folders = value["folders"];
  const auto version = signed_integer(value["version"]);
  if (!files.is_object() || !folders.is_array() || !version) return std::nullopt;
  PackFiles pack;
  pack.version = *version;
  for (const auto& [path, digest] : files.items()) {
    // A returned problem means that the path is refused. The type is tested before `get`, which
    // throws on a value that is not a string.
    if (pack_index_path_problem(path) || !digest.is_string() ||
        !is_lower_digest(digest.get<std::string>())) {
      return std::nullopt;
    }
    pack.files.emplace(path, digest.get<std::string>());
  }
  for (const Parsed& folder : folders) {
    if (!folder.is_string() || pack_index_path_problem(folder.get<std::string>())) {
      return std::nullopt;
    }
    pack.folders.insert(folder.get<std::string>());
  }
  return pack;
}

}  // namespace

platform::Path file_records_path(const platform::Path& liveries_dir) {
  return liveries_dir / FILE_RECORDS_FILE;
}

std::optional<FileRecords> parse_file_records(std::string_view text) {
  // A key repeated at any level makes the text ambiguous: only the parser sees it.
  bool repeated = false;
  // One set of keys for each object still open, the innermost last. The same key may thus appear
  // in two packs, but not twice in one object.
  std::vector<std::set<std::string>> keys;
  const auto watch = [&](int, Parsed::parse_event_t event, Parsed& parsed) {
    if (event == Parsed::parse_event_t::object_start) keys.emplace_back();
    if (event == Parsed::parse_event_t::object_end) keys.pop_back();
    if (event == Parsed::parse_event_t::key &&
        !keys.back().insert(parsed.get_ref<const std::string&>()).second) {
      repeated = true;
    }
    return true;
  };
  // With `false`, a syntax error gives a discarded value instead of an exception.
  const Parsed document = Parsed::parse(text, watch, false);
  if (document.is_discarded() || !document.is_object() || repeated) return std::nullopt;
  FileRecords records;
  for (const auto& [key, value] : document.items()) {
    auto pack = pack_files(value);
    if (!is_pack_key(key) || !pack) return std::nullopt;
    records.emplace(key, std::move(*pack));
  }
  return records;
}

// The outer object is put together by hand to get one line for each pack; `dump` with -1 keeps a
// pack's value on its line. No records gives an opening and a closing brace on two lines.
std::string format_file_records(const FileRecords& records) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, pack] : records) {
    Json files = Json::object();
    for (const auto& [path, digest] : pack.files) files[path] = digest;
    Json value = {
        {"files", std::move(files)}, {"folders", pack.folders}, {"version", pack.version}};
    text += first ? "\n" : ",\n";
    first = false;
    // The `replace` handler swaps invalid UTF-8 in a value for a replacement character, where the
    // default would throw.
    text += Json(key).dump() + ": " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return text + "\n}\n";
}

FileRecords read_file_records(const platform::Path& liveries_dir) {
  auto text = platform::read_file(file_records_path(liveries_dir), LONGEST_FILE_RECORDS);
  if (!text) return {};
  return parse_file_records(*text).value_or(FileRecords{});
}

std::optional<PackFiles> current_pack_files(const platform::Path& liveries_dir,
                                            const std::string& key, std::int64_t version) {
  FileRecords records = read_file_records(liveries_dir);
  const auto found = records.find(key);
  if (found == records.end() || found->second.version != version) return std::nullopt;
  // `records` is local and about to go, so the pack's maps are moved out of it rather than copied.
  return std::move(found->second);
}

void record_pack_files(const platform::Path& liveries_dir, const std::string& key,
                       std::optional<PackFiles> files) {
  FileRecords records = read_file_records(liveries_dir);
  if (files) {
    records.insert_or_assign(key, std::move(*files));
  } else if (records.erase(key) == 0) {
    // There was no record to drop, so the file is left untouched.
    return;
  }
  // Without a record left, the file goes, as the launcher's other files do when unused.
  if (records.empty()) {
    (void)platform::remove_file(file_records_path(liveries_dir));
    return;
  }
  (void)replace_file(file_records_path(liveries_dir), format_file_records(records));
}

}  // namespace ornaway::core
