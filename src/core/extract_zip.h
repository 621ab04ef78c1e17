#pragma once

// Unpacking archive entries: each entry's name is checked first, then its folders and its file are
// written below a chosen root (the Liveries folder itself, or a staging folder inside it), the
// bytes streamed from the decoders.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"
#include "zip/archive.h"
#include "zip/read_ahead.h"

namespace ornaway::core {

/// The start of the text for an entry name that could reach outside the folder.
inline constexpr std::string_view DANGEROUS_ENTRY_TEXT = "Chemin dangereux dans l'archive : ";

/// The start of the text for an entry outside the pack's own livery folders.
inline constexpr std::string_view ENTRY_OUTSIDE_PACK_TEXT =
    "Entrée hors des livrées du pack dans l'archive : ";

/// Decoders that run beside the thread that writes: both cores of a small machine stay busy.
inline constexpr std::size_t DECODING_WORKERS = 2;

/// Where the entries of one archive go.
struct ExtractionTarget {
  /// The folder that an entry's path is joined to, given the entry's first component (its
  /// aircraft folder). The folders below it are never written through a link; the first one may
  /// be a link when the root is the Liveries folder (a player's move of an aircraft's liveries to
  /// another disk).
  std::function<platform::Path(std::string_view aircraft)> root;
  /// The pack's livery references: an entry outside their folders fails the extraction with
  /// ENTRY_OUTSIDE_PACK_TEXT. Nothing: any place below the root.
  std::optional<std::vector<std::string>> liveries;
  /// Set from any thread to stop the writing, which then fails with CANCELLED_TEXT.
  const std::atomic<bool>* cancel = nullptr;
};

/// The components of an entry's path below its root, once checked: nothing for a name with
/// nothing left, which is passed over. Fails with DANGEROUS_ENTRY_TEXT or ENTRY_OUTSIDE_PACK_TEXT
/// followed by the raw name (`\` turned into `/`).
Result<std::vector<std::string>> checked_entry_path(std::string_view name, bool is_folder,
                                                    const ExtractionTarget& target);

/// Writes entries one after the other under a target, remembering the folders found sound.
class EntryWriter {
 public:
  explicit EntryWriter(ExtractionTarget target) : m_target(std::move(target)) {}

  /// Checks the entry that `entries.next()` has just given and writes it: its folder, or its
  /// folders and its file with every byte that `entries.read()` gives. A failure leaves the file
  /// with the bytes that reached it.
  Result<void> write(const zip::EntryHeading& heading, zip::ReadAhead& entries);

 private:
  Result<void> create_folders(const platform::Path& root, std::span<const std::string> components);

  ExtractionTarget m_target;
  std::set<platform::Path> m_checked_folders;
};

/// Writes the entries of `archive` at `indices`, in that order, through `writer`, and stops at the
/// first failure: the entries before it stay written, nothing after it is.
Result<void> extract_entries(zip::Archive& archive, std::vector<std::size_t> indices,
                             EntryWriter& writer);

/// Unpacks every entry of the archive at `archive` under `liveries_dir`, at any place below it.
/// Entries written before a failure stay on disk.
std::expected<void, std::string> extract_zip(const std::filesystem::path& archive,
                                             const std::filesystem::path& liveries_dir);

}  // namespace ornaway::core
