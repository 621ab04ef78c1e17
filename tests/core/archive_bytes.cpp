/*
 * Builds an archive by writing it to a temporary folder and reading it back, so its size is
 * measured, not calculated.
 */
#include "core/archive_bytes.h"

#include "support/temporary_folder.h"

namespace ornaway::testing {

std::string archive_bytes(const std::vector<ArchiveEntry>& entries) {
  const TemporaryFolder folder;
  write_stored_zip(folder / "archive.zip", entries);
  return read_text(folder / "archive.zip");
}

std::uint64_t archive_size(const std::vector<ArchiveEntry>& entries) {
  return archive_bytes(entries).size();
}

}  // namespace ornaway::testing
