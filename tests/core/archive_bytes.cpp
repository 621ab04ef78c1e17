#include "core/archive_bytes.h"

#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::testing {

std::string archive_bytes(const std::vector<ArchiveEntry>& entries) {
  constexpr std::uint16_t utf8_name = 1u << 11;
  std::vector<zip_writer::Entry> written;
  for (const ArchiveEntry& entry : entries) {
    zip_writer::Entry stored;
    stored.name = entry.name;
    stored.data = entry.content;
    stored.flags = utf8_name;
    if (entry.wrong_checksum) stored.crc32 = zip_writer::crc32(entry.content) ^ 0xFFFFFFFFu;
    written.push_back(std::move(stored));
  }
  const TemporaryFolder folder;
  zip_writer::write_zip(folder / "archive.zip", written);
  return read_text(folder / "archive.zip");
}

std::uint64_t archive_size(const std::vector<ArchiveEntry>& entries) {
  return archive_bytes(entries).size();
}

}  // namespace ornaway::testing
