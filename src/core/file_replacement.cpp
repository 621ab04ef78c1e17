/*
 * Writes the new content under a temporary name and renames it into place only after every earlier
 * step has succeeded.
 */
#include "core/file_replacement.h"

#include <span>

namespace ornaway::core {

Result<void> replace_file(const platform::Path& file, std::string_view bytes) {
  platform::Path temporary = file;
  temporary += ".tmp";
  if (platform::file_kind(temporary, platform::Links::do_not_follow) != platform::FileKind::none) {
    (void)platform::remove_file(temporary);
  }
  auto output = platform::File::create_new(temporary);
  if (!output) return std::unexpected(output.error());
  // The order matters: the bytes reach the disk before the rename, so the final name never stands
  // for content still waiting to be written.
  auto written = [&]() -> Result<void> {
    if (auto result = output->write_all(std::as_bytes(std::span(bytes))); !result) return result;
    if (auto result = output->flush_to_disk(); !result) return result;
    if (auto result = output->close(); !result) return result;
    return platform::rename_replacing(temporary, file);
  }();
  if (!written) (void)platform::remove_file(temporary);
  return written;
}

}  // namespace ornaway::core
