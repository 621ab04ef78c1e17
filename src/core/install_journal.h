#pragma once

// The journal of a pack action that changes livery folders: what it has done so far, in a file of
// the launcher's own beside the state file, replaced in one step at each step of the action. A
// process that ends in the middle (a crash, a power cut, the window closed) leaves it behind, and
// the next action in the folder finishes or undoes the work it describes (core/recovery).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The journal's name inside the Liveries folder.
inline constexpr std::string_view JOURNAL_FILE = ".ornaway.journal";

/// The most a journal may hold: a pack's references and aliases, a few kilobytes each time.
inline constexpr std::uint64_t JOURNAL_LIMIT = 16 * 1024 * 1024;

enum class JournalAction { install, uninstall };

/// How far an action has gone, in the order of its steps.
enum class JournalStep {
  staging,    ///< the new version is being unpacked into the staging area; nothing else changed
  swapping,   ///< the new version is complete and checked; its folders are being put in place
  linking,    ///< every folder is in place; the variant links are being made
  purging,    ///< the dropped liveries are being set aside, then the record is written
  recorded,   ///< the record is written; only the staging area is left to remove
  reverting,  ///< a step failed: everything is being put back as it was before the action
};

/// A livery whose new version was staged, and the identity of its staged folder, which a rename
/// keeps: it tells where that folder stands now.
struct StagedLivery {
  std::string reference;
  platform::FileIdentity folder;
};

/// A reference that another pack's record lists and that the action takes out of it (the record
/// named a link that stood at one of the pack's own places).
struct ForgottenReference {
  std::string key;
  std::string reference;
};

struct Journal {
  JournalAction action = JournalAction::install;
  JournalStep step = JournalStep::staging;
  std::string key;                     ///< the pack id's decimal text
  std::string staging;                 ///< the staging area's name
  std::vector<std::string> own_roots;  ///< aircraft folders with a part of the area of their own

  // An installation: the pack's record-to-be and its variants.
  std::string name;
  std::int64_t version = 0;
  std::vector<std::string> liveries;  ///< the pack's own references
  AliasGroups aliases;
  std::vector<ForgottenReference> forgotten;
  /// Aircraft folders that the action created to put a livery in: undoing it removes them again
  /// when they are left empty.
  std::vector<std::string> new_aircraft;
  std::vector<StagedLivery> staged;
  /// Variant places where nothing stood before the links were made (from `linking` on).
  std::vector<std::string> free_variant_places;
  /// The record's liveries (from `purging` on).
  std::vector<std::string> recorded;

  /// The liveries that the action removes: set aside from `purging` on.
  std::vector<std::string> dropped;
};

/// The step's name, as the journal writes it: "staging", "swapping", ...
std::string_view journal_step_name(JournalStep step);

/// The journal's path in `liveries_dir`.
platform::Path journal_path(const platform::Path& liveries_dir);

/// The journal as text, and back; nothing when the text is not a journal or names a place that
/// could lie elsewhere than the launcher's own folders or the pack's.
std::string format_journal(const Journal& journal);
std::optional<Journal> parse_journal(std::string_view text);

/// The folder's journal; nothing when there is none. Fails when one is there but cannot be read
/// or makes no sense, with a text that names it: the work it describes is then left as it is.
Result<std::optional<Journal>> read_journal(const platform::Path& liveries_dir);

/// Replaces the folder's journal in one step.
Result<void> write_journal(const platform::Path& liveries_dir, const Journal& journal);

/// Removes the folder's journal.
Result<void> remove_journal(const platform::Path& liveries_dir);

}  // namespace ornaway::core
