/*
 * Lists an archive's entries by opening each one in directory order and reading files through to
 * their end. The first failure ends the whole call, so a caller gets the complete list or an
 * error, not a partial list.
 */
#include "archive_entries.h"

#include <vector>

#include "platform/platform.h"
#include "zip/archive.h"

namespace ornaway::pack_server {

std::expected<std::vector<ArchiveEntry>, std::string> read_archive_entries(
    const std::filesystem::path& archive) {
  auto file = platform::File::open_for_reading(archive);
  if (!file) return std::unexpected(std::move(file.error()));
  auto opened = zip::Archive::open(std::move(*file));
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::vector<ArchiveEntry> entries;
  // One buffer serves all entries. The decoded bytes are overwritten by the next read and never
  // kept, since reading matters here for its checks alone.
  std::vector<std::byte> buffer(256 * 1024);
  for (std::size_t index = 0; index < opened->entry_count(); ++index) {
    auto entry = opened->entry(index);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // Decoded to its end, as the launcher will: its size and CRC-32 must match.
    if (!entry->is_directory()) {
      for (;;) {
        const auto read = entry->read(buffer);
        if (!read) {
          return std::unexpected("entry \"" + entry->name() + "\": " + read.error());
        }
        if (*read == 0) break;
      }
    }
    entries.push_back({entry->name(), entry->is_directory()});
  }
  return entries;
}

}  // namespace ornaway::pack_server
