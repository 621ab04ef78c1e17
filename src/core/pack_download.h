#pragma once

// The download of a pack's archive: streamed to a file and to a SHA-256 digest chunk by chunk,
// with throttled progress reports.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Receives an installation's progress: a phase ("download", "extract", "done") and two counters.
using ProgressReport =
    std::function<void(std::string_view phase, std::uint64_t done, std::uint64_t total)>;

/// Bytes that must arrive after a "download" report before the next one (exactly this many are
/// not enough); the expected total is always reported when reached.
inline constexpr std::uint64_t DOWNLOAD_REPORT_STEP = 524288;

/// Downloads `url` into `file` (created, or emptied when it exists) and answers the SHA-256 of
/// the body as lower-case hexadecimal. The expected total is the response's declared length,
/// else `expected_size`. A failure that comes after the file was created leaves it with the
/// bytes received so far.
Result<std::string> download_pack(const std::string& url, std::uint64_t expected_size,
                                  const platform::Path& file,
                                  const ProgressReport& report_progress);

}  // namespace ornaway::core
