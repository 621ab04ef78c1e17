#pragma once

// Whether the disks have room for an installation, asked before anything is written, so that a
// full disk stops it with a clear text rather than half way through a file.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The start of the text when a disk lacks room.
inline constexpr std::string_view NO_SPACE_TEXT = "Espace disque insuffisant : ";

/// `bytes` and what may come with them: the file system's blocks, the state file, the journal.
std::uint64_t with_margin(std::uint64_t bytes);

/// A byte count as the page writes sizes: "123 Ko", "12.3 Mo", "1.23 Go".
std::string size_text(std::uint64_t bytes);

/// Fails with NO_SPACE_TEXT + how much is needed and how much is free in `folder` when its volume
/// has less than `needed` free. A volume whose free space cannot be read is not refused.
Result<void> check_free_space(const platform::Path& folder, std::uint64_t needed);

/// Before a download of `archive_size` bytes, of which a kept part holds `kept` already: the
/// temporary folder needs the rest, and the Liveries volume at least the archive's size, since
/// its entries unpack to about that or more; both together where the two share a volume.
Result<void> check_space_for_download(const platform::Path& temporary_folder,
                                      const platform::Path& liveries_dir,
                                      std::uint64_t archive_size, std::uint64_t kept);

}  // namespace ornaway::core
