#include "zip/read_entries.h"

#include "zip/archive.h"

namespace ornaway::testing {

Result<std::vector<ReadEntry>> read_entries(const std::filesystem::path& archive_path) {
  auto file = platform::File::open_for_reading(archive_path);
  if (!file) return std::unexpected(file.error());
  auto archive = zip::Archive::open(std::move(*file));
  if (!archive) return std::unexpected(archive.error());
  std::vector<ReadEntry> entries;
  for (std::size_t index = 0; index < archive->entry_count(); ++index) {
    auto entry = archive->entry(index);
    if (!entry) return std::unexpected(entry.error());
    ReadEntry read{entry->name(), entry->method(), {}};
    std::byte buffer[4093];
    while (true) {
      auto count = entry->read(buffer);
      if (!count) return std::unexpected(count.error());
      if (*count == 0) break;
      read.content.append(reinterpret_cast<const char*>(buffer), *count);
    }
    entries.push_back(std::move(read));
  }
  return entries;
}

}  // namespace ornaway::testing
