/*
 * Reads a whole archive into memory for tests to compare, and makes content for them to pack.
 * Entries are read one after another in directory order, and the first failure ends everything,
 * dropping the entries already read.
 */
#include "zip/read_entries.h"

#include "support/run_tool.h"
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
    // Three bytes short of 4096, so reads keep drifting against power-of-two buffers: 65536 bytes
    // take 16 full reads and 48 bytes more.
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

std::string livery_like_content() {
  const std::string noise = random_bytes(40000, 7);
  std::string content = noise + std::string(150000, '\0') + noise;
  for (int i = 0; i < 2000; ++i) {
    content += "livery = { {\"F16_bl50_Main_1\", 0, \"skin_" + std::to_string(i) + "\", false} }\n";
  }
  // The first 1000 bytes of noise appear twice in a row, giving a match 1000 bytes back amid
  // random data.
  return content + noise.substr(0, 1000) + noise;
}

}  // namespace ornaway::testing
