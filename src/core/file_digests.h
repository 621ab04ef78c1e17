#pragma once

// The SHA-256 of files that are there, read on two cores at once: what an update compares with
// a pack's index for a pack that has no per-file record, and what a check of an installed pack
// compares. Memory stays a buffer per thread, whatever the files' sizes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ornaway::core {

/// Reads between two calls of a progress report.
inline constexpr std::uint64_t HASH_REPORT_STEP = 4 * 1024 * 1024;

/// The digest of each file, in the order given: 64 lower-case hexadecimal digits, or nothing
/// for a path where no regular file stands (a folder, a link to a folder, nothing) or whose
/// file cannot be read to its end. The files are shared out to `workers` threads, the calling
/// thread among them; `report_hashed`, called from the calling thread only, hears the bytes read
/// so far about every HASH_REPORT_STEP and once at the end.
std::vector<std::optional<std::string>> hash_files(
    std::span<const platform::Path> files,
    const std::function<void(std::uint64_t hashed)>& report_hashed = {}, std::size_t workers = 2);

}  // namespace ornaway::core
