/*
 * Turns the test's entries into zip_writer entries and writes them as one archive, creating the
 * folders above it first.
 */
#include "support/stored_zip.h"

#include "zip-writer/zip_writer.h"

namespace ornaway::testing {

void write_stored_zip(const std::filesystem::path& file, const std::vector<StoredEntry>& entries) {
  constexpr std::uint16_t utf8_name = 1u << 11;
  std::vector<zip_writer::Entry> written;
  for (const StoredEntry& entry : entries) {
    zip_writer::Entry stored;
    stored.name = entry.name;
    stored.data = entry.content;
    stored.flags = utf8_name;
    // Inverting the 32 bits gives a value that differs from the real CRC-32 whatever the content
    // is.
    if (entry.wrong_checksum) stored.crc32 = zip_writer::crc32(entry.content) ^ 0xFFFFFFFFu;
    written.push_back(std::move(stored));
  }
  std::filesystem::create_directories(file.parent_path());
  zip_writer::write_zip(file, written);
}

}  // namespace ornaway::testing
