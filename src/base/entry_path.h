#pragma once

// Where an archive entry lands below the Liveries folder, and whether it may be written there.
// The launcher refuses an archive with a dangerous entry, or with one outside the pack's own
// livery folders; the pack server refuses to publish either.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/livery_reference.h"

namespace ornaway {

/// The pieces of an entry name between `/` or `\` separators, empty ones left out, without one
/// leading "Liveries" folder (in any letter case): packs may hold their livery folders at the top
/// or inside that folder. The pieces point into `name`.
std::vector<std::string_view> entry_path_components(std::string_view name);

/// Why an entry path may not be written below the Liveries folder.
enum class EntryPathDanger {
  /// A ':', a drive or an alternate data stream on Windows.
  colon,
  /// A control character: the system would act on another path than the one checked (a NUL
  /// cuts it short).
  control_character,
  /// A ".." piece, which leads out of the folder.
  parent_folder,
  /// The launcher's own files at the top of the folder, under any letter case or short name.
  launcher_file,
};

/// The first danger of `components` in the order of the enumeration, or nothing when every
/// piece may be written.
std::optional<EntryPathDanger> entry_path_danger(std::span<const std::string_view> components);

/// Whether an entry of these `components` stays inside the livery folders that `liveries` (the
/// pack's references, "Aircraft/LiveryName") name: a file below one of those folders, or a folder
/// entry of one of them or of its aircraft folder alone, the names equal byte for byte.
/// Anything else would land in the player's own folders or another pack's, unrecorded.
bool lies_within_liveries(std::span<const std::string_view> components, bool is_folder,
                          std::span<const std::string> liveries);

}  // namespace ornaway
