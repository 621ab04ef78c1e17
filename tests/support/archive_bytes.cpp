/*
 * Turns what a writer puts into a file into a byte string, using a temporary folder that lasts for
 * one call. An archive's size is measured by building it whole, so it includes every header.
 */
#include "support/archive_bytes.h"

#include "support/temporary_folder.h"

namespace ornaway::testing {

std::string bytes_of_written_file(const std::function<void(const std::filesystem::path&)>& write) {
  const TemporaryFolder folder;
  write(folder / "written");
  return read_text(folder / "written");
}

std::string archive_bytes(const std::vector<StoredEntry>& entries) {
  return bytes_of_written_file(
      [&](const std::filesystem::path& file) { write_stored_zip(file, entries); });
}

std::uint64_t archive_size(const std::vector<StoredEntry>& entries) {
  return archive_bytes(entries).size();
}

}  // namespace ornaway::testing
