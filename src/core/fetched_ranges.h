#pragma once

// Some byte ranges of a pack's archive on its server, fetched one after another on one
// connection into a temporary file of their own, and read back as the archive they come from:
// a zip::Source whose reads must fall inside what was fetched. The ZIP reader then opens the
// remote archive with its own central directory and decodes the fetched entries with its own
// decoders and checks.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/pack_download.h"
#include "core/update_plan.h"
#include "net/http_get.h"
#include "platform/platform.h"
#include "zip/source.h"

namespace ornaway::core {

struct RangeFetchFailure;
struct RangeFetchOptions;
class FetchedRanges;

std::expected<std::unique_ptr<FetchedRanges>, RangeFetchFailure> fetch_ranges(
    const std::string& url, std::span<const ByteSpan> ranges, std::uint64_t archive_size,
    std::int64_t pack_id, const ProgressReport& report_progress, const RangeFetchOptions& options);

class FetchedRanges final : public zip::Source {
 public:
  FetchedRanges(const FetchedRanges&) = delete;
  FetchedRanges& operator=(const FetchedRanges&) = delete;
  /// Removes the temporary file.
  ~FetchedRanges() override;

  /// The whole archive's size, as its server gave it.
  std::uint64_t size() const override { return m_archive_size; }
  /// Reads from the fetched bytes; a read that reaches bytes that were not fetched fails.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) override;

 private:
  friend std::expected<std::unique_ptr<FetchedRanges>, RangeFetchFailure> fetch_ranges(
      const std::string&, std::span<const ByteSpan>, std::uint64_t, std::int64_t,
      const ProgressReport&, const RangeFetchOptions&);
  struct Piece {
    ByteSpan span;               ///< in the archive
    std::uint64_t at_in_file{};  ///< where its bytes start in the temporary file
  };

  FetchedRanges(platform::File file, platform::Path path, std::uint64_t archive_size)
      : m_file(std::move(file)), m_path(std::move(path)), m_archive_size(archive_size) {}

  platform::File m_file;
  platform::Path m_path;
  std::uint64_t m_archive_size;
  std::vector<Piece> m_pieces;
};

/// Why ranges could not be fetched, and whether the whole download should be tried instead: it
/// should when the server cannot answer them as asked (it sends the whole archive for a range,
/// another range, or another archive than the index describes, or its archive changed between
/// two requests), not when the transfer itself fails.
struct RangeFetchFailure {
  bool whole_download_instead = false;
  std::string text;  ///< the user's words for a failure; why, for a fall-back
};

struct RangeFetchOptions {
  std::chrono::milliseconds stall_limit = net::STALL_LIMIT;  ///< lowered by tests only
  /// Set from any thread to stop the fetch, which then fails with CANCELLED_TEXT.
  const std::atomic<bool>* cancel = nullptr;
};

/// Fetches `ranges` (in the archive's order, apart from each other) of the archive at `url`,
/// whose size must be `archive_size`, with one request each on one client. Every answer must be
/// 206 with exactly the range asked for; the first answer's validator (net::range_validator)
/// guards the others through If-Range, and an answer with another one means the archive changed.
/// Progress goes to `report_progress` as "download" with the bytes fetched and the ranges' total,
/// throttled as a whole download is.
std::expected<std::unique_ptr<FetchedRanges>, RangeFetchFailure> fetch_ranges(
    const std::string& url, std::span<const ByteSpan> ranges, std::uint64_t archive_size,
    std::int64_t pack_id, const ProgressReport& report_progress,
    const RangeFetchOptions& options = {});

}  // namespace ornaway::core
