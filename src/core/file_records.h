#pragma once

// What the launcher wrote for each pack, file by file: the digest of every file and the folders
// it made, in a file of its own beside the state file (whose format stays as it is). An update
// compares it with the new version's index to fetch only what changed; a removal deletes those
// files and then those folders that are left empty, and nothing else. A pack without a record
// here (installed before, or the file lost) keeps the state file's whole-folder rules.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The file's name inside each Liveries folder.
inline constexpr std::string_view FILE_RECORDS_FILE = ".ornaway.files.json";

/// The longest file read: beyond it, a file is not one of ours (a record takes about 100 bytes a
/// file, so this holds some 300 000 files).
inline constexpr std::uint64_t LONGEST_FILE_RECORDS = 32 * 1024 * 1024;

/// What one pack wrote. Paths are below the Liveries folder, as a pack index writes them.
struct PackFiles {
  /// The version it describes: a record whose version is not the state file's is out of date
  /// (an action that ended between the two writes) and counts as none.
  std::int64_t version = 0;
  std::map<std::string, std::string> files;  ///< path -> SHA-256 of what was written
  std::set<std::string> folders;             ///< folders that were not there before the pack

  bool operator==(const PackFiles&) const = default;
};

/// By the pack id's decimal text, as in the state file.
using FileRecords = std::map<std::string, PackFiles>;

platform::Path file_records_path(const platform::Path& liveries_dir);

/// The records that `text` holds:
///   {"7": {"files": {"F-16C/Viper/a.dds": "<sha256>", ...}, "folders": ["F-16C/Viper"],
///          "version": 3}, ...}
/// or nothing when the text breaks any rule: a key that is not a pack id, a member missing,
/// repeated or unknown, a path that an index could not hold, a digest not in lower-case form.
std::optional<FileRecords> parse_file_records(std::string_view text);

/// The file's text: one pack a line, members in byte order.
std::string format_file_records(const FileRecords& records);

/// The folder's records; a missing, unreadable or invalid file holds none.
FileRecords read_file_records(const platform::Path& liveries_dir);

/// The record of the pack of `key` when it describes `version`; nothing otherwise.
std::optional<PackFiles> current_pack_files(const platform::Path& liveries_dir,
                                            const std::string& key, std::int64_t version);

/// Replaces the record of the pack of `key` with `files`, or drops it when nothing, keeping the
/// others, and writes the file in one step. A record that cannot be written is passed over: it
/// then describes another version than the state file's, and counts as none.
void record_pack_files(const platform::Path& liveries_dir, const std::string& key,
                       std::optional<PackFiles> files);

}  // namespace ornaway::core
