#pragma once

// Unpacking an archive while it downloads: its entries are decoded from their local headers into
// the staging area as their bytes reach the temporary file, on a thread of their own. Nothing is
// swapped in from here: once the whole archive's digest holds, the caller compares what was
// unpacked with the central directory and unpacks the rest (or everything again) from the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/arriving_archive.h"
#include "core/extract_zip.h"
#include "core/temporary_archive.h"
#include "zip/archive.h"

namespace ornaway::core {

class StreamedUnpack {
 public:
  explicit StreamedUnpack(ExtractionTarget target) : m_target(std::move(target)) {}
  StreamedUnpack(const StreamedUnpack&) = delete;
  StreamedUnpack& operator=(const StreamedUnpack&) = delete;
  /// Stops the unpacking and waits for it.
  ~StreamedUnpack();

  /// The download holds `bytes_in_file` bytes of `archive` (from the download's thread). The
  /// first call starts the unpacking; a count that goes back (the file started again) stops it
  /// for good.
  void arrived(TemporaryArchive& archive, std::uint64_t bytes_in_file);

  /// The download failed: stops the unpacking and waits for it.
  void abandon();

  /// The whole archive is there and its digest holds: lets the unpacking run to the end of what
  /// its local headers tell, then answers how many entries of `archive`, from the first in
  /// central-directory order, it has written as the directory describes them. Nothing when what
  /// it wrote disagrees with the directory: the caller must then drop what was unpacked.
  std::optional<std::size_t> finish(const zip::Archive& archive);

 private:
  void run();
  void stop();

  ExtractionTarget m_target;
  std::unique_ptr<ArrivingArchive> m_source;
  std::jthread m_thread;
  std::uint64_t m_last = 0;
  bool m_broken = false;     // nothing more is unpacked
  bool m_restarted = false;  // the file started again: what was read before is gone

  std::mutex m_mutex;                       // guards what the unpacking thread reports
  std::vector<zip::EntryRecord> m_started;  // every entry it began to write, in order
  std::size_t m_written = 0;                // of those, the ones written whole
};

}  // namespace ornaway::core
