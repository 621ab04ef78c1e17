#pragma once

// The download of a pack's archive: streamed to a temporary file and to a SHA-256 digest chunk by
// chunk, with throttled progress reports, resumed from the part an earlier download left when
// the server allows it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/temporary_archive.h"
#include "net/http_get.h"

namespace ornaway::core {

/// Receives an installation's progress: a phase ("download", "extract", "done") and two counters.
using ProgressReport =
    std::function<void(std::string_view phase, std::uint64_t done, std::uint64_t total)>;

/// Bytes that must arrive after a "download" report before the next one (exactly this many are
/// not enough); the expected total is always reported when reached.
inline constexpr std::uint64_t DOWNLOAD_REPORT_STEP = 524288;

/// A body may run past its expected total by half of it and this much more before it is stopped:
/// manifests that understate a size are common, endless bodies are not.
inline constexpr std::uint64_t DOWNLOAD_SLACK = 16 * 1024 * 1024;

/// The text when the downloaded archive's digest is not the manifest's.
inline constexpr std::string_view DIGEST_MISMATCH_TEXT =
    "Échec de la vérification SHA256 — fichier corrompu, réessaie";

/// The text of a download, and so of an installation, that was cancelled.
inline constexpr std::string_view CANCELLED_TEXT = "Installation annulée";

/// Told, on the download's thread, how many of the archive file's first bytes are final: once the
/// answer is accepted (the part kept from before, or none) and after each chunk is written.
using ArrivalReport = std::function<void(TemporaryArchive& archive, std::uint64_t bytes_in_file)>;

struct DownloadOptions {
  std::chrono::milliseconds stall_limit = net::STALL_LIMIT;  ///< lowered by tests only
  /// Set from any thread to stop the download, which then fails with CANCELLED_TEXT; the part
  /// received so far stays for the next install to resume.
  const std::atomic<bool>* cancel = nullptr;
  ArrivalReport report_arrival;  ///< none: nobody is told
};

/// Downloads `pack.url` and checks its digest against `pack.sha256`. The expected total is the
/// response's declared length, else `pack.size_bytes`. A kept part of the same archive is
/// resumed with a range request guarded by its validator (If-Range), or, when the server gave
/// none that If-Range may carry, checked by the digest alone and fetched again whole when that
/// fails; a server that answers with the whole file, or whose file has changed, starts it again
/// from the first byte.
///
/// What a failure leaves: a body that breaks off, stalls or is cancelled leaves its part for the
/// next install (in the resumable file only); a body far longer than expected, a file that cannot
/// be written and a digest that differs remove the file.
Result<TemporaryArchive> download_pack(const PackInfo& pack, const ProgressReport& report_progress,
                                       const DownloadOptions& options = {});

}  // namespace ornaway::core
