#pragma once

// The file in the shared temporary folder that a pack's archive is downloaded to, held for the
// length of one installation.
//
// A pack whose digest is known (64 hexadecimal digits) downloads under a name of its own,
// "ornaway-pack-<id>-<digest>.zip", kept when a download breaks off so that the next install of
// the same pack can ask for the rest; a side file "ornaway-pack-<id>-<digest>.resume" remembers
// the address and the validator the part came from. That file is used only when it is a regular
// file of the current user that no other installation holds (an exclusive lock, taken without
// waiting, for the whole installation). Otherwise, or for a digest of any other form (outside
// input never shapes a path), the download goes to a new file of a name nobody else can have,
// which is removed when the installation ends, whatever the outcome. No file is ever opened
// through a link.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// A part of an archive left by an earlier download, and where it came from.
struct KeptPart {
  std::uint64_t size = 0;
  std::string url;
  /// What If-Range may carry to guard the rest: the first answer's strong ETag, else its
  /// Last-Modified date; empty when it had neither, and the rest can only be checked by the
  /// archive's digest.
  std::string validator;
};

class TemporaryArchive {
 public:
  /// Takes this pack's resumable file when it is there and free; never fails, and creates
  /// nothing.
  static TemporaryArchive take(std::int64_t pack_id, std::string_view sha256);

  TemporaryArchive(TemporaryArchive&& other) noexcept;
  TemporaryArchive& operator=(TemporaryArchive&&) = delete;
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;
  /// Removes a file of a one-time name; the resumable file stays.
  ~TemporaryArchive();

  /// The part kept by an earlier download that may be resumed, if any.
  const std::optional<KeptPart>& kept_part() const { return m_kept; }

  /// Readies an empty file to receive a whole archive: the resumable file emptied, or a new one.
  /// Fails with "Fichier temporaire : " and the system's text.
  Result<void> start_empty();

  /// The open file (after start_empty, or while a kept part is there).
  platform::File& file() { return *m_file; }
  const platform::Path& path() const { return m_path; }

  /// Remembers where the archive comes from, so that a later install can ask for the rest; a
  /// file of a one-time name remembers nothing. A validator that If-Range may not carry is
  /// remembered as none.
  void remember_source(const std::string& url, const std::string& validator);
  /// Forgets where the archive came from: what the file holds is no longer a part to resume.
  void forget_source();
  /// Removes the file and what it remembers.
  void remove();

  /// Removes the resumable parts of pack `pack_id` for digests other than `sha256` (older
  /// versions of the pack), with what they remember: once a newer version is installed no
  /// install will ask for their rest. Only regular files of the current user's that no other
  /// installation holds go.
  static void remove_other_parts(std::int64_t pack_id, std::string_view sha256);

 private:
  TemporaryArchive() = default;

  std::uint64_t m_pack_id = 0;
  std::optional<platform::Path> m_resumable;  // the resumable name, while it may be used
  platform::Path m_path;
  std::optional<platform::File> m_file;
  bool m_one_time = false;  // a one-time name, removed at the end
  std::optional<KeptPart> m_kept;
};

}  // namespace ornaway::core
