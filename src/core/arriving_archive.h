#pragma once

// The archive file of a download still under way, as a source of the ZIP reader: a read of bytes
// that have not arrived yet waits for them, so that entries can be decoded as the archive comes.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"
#include "zip/source.h"

namespace ornaway::core {

class ArrivingArchive final : public zip::Source {
 public:
  /// Reads through `file`, a handle of its own on the archive file; `bytes_in_file` are there.
  ArrivingArchive(platform::File file, std::uint64_t bytes_in_file);

  /// The download has written the file's first `bytes_in_file` bytes.
  void arrived(std::uint64_t bytes_in_file);
  /// The download is over: reads past what arrived answer fewer bytes at once.
  void end();
  /// Every read fails from now on, waiting ones included.
  void abandon();

  /// What has arrived so far.
  std::uint64_t arrived_bytes() const;

  /// What has arrived so far; grows until the download ends.
  std::uint64_t size() const override { return arrived_bytes(); }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer) override;

 private:
  platform::File m_file;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::uint64_t m_arrived;
  bool m_ended = false;
  bool m_abandoned = false;
};

}  // namespace ornaway::core
