#pragma once

// The entries of an archive read front to back from their local headers, as the archive's bytes
// arrive, before its central directory can be read: unpacking can then keep pace with a download.
// The central directory stays the authority: the caller compares what it read here with it once
// the whole archive is there.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "zip/archive.h"
#include "zip/central_directory.h"
#include "zip/read_ahead.h"
#include "zip/source.h"

namespace ornaway::zip {

/// Walks the local headers of `source` from its first byte, one entry after the other. The walk
/// ends, with no failure, at the first thing that is not a local header it can take on its own:
/// the central directory, an entry whose sizes only a data descriptor or the directory tells, an
/// encrypted entry or one of a method this reader lacks, a header out of shape, or a read that
/// fails. Reads only forward, with `read_at`, and never asks the source's size.
class LocalEntries final : public EntrySequence {
 public:
  /// `arrived` tells how many of the source's first bytes can be read without waiting.
  LocalEntries(Source& source, std::function<std::uint64_t()> arrived);

  std::optional<Result<Entry>> open_next() override;
  bool ready() const override;

  /// What each local header opened so far said, in order: name, flags, method, CRC-32, sizes and
  /// the header's offset, as the central directory should say it too.
  const std::vector<EntryRecord>& opened() const { return m_opened; }

 private:
  Source& m_source;
  std::function<std::uint64_t()> m_arrived;
  std::uint64_t m_next = 0;
  bool m_ended = false;
  std::vector<EntryRecord> m_opened;
};

}  // namespace ornaway::zip
