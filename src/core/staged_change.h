#pragma once

// Changing a Liveries folder all or nothing: an installation unpacks into a staging area, then
// swaps each livery folder into place, links the variants, sets aside what it drops and writes
// the record last; a removal sets aside its folders, then writes the record. A journal beside the
// state file follows every step, so that a failure, or an interruption found by the next action,
// leaves each livery folder wholly as it was or wholly as the action meant it, and the record
// true to the disk.

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/extract_zip.h"
#include "core/file_records.h"
#include "core/install_journal.h"
#include "core/records.h"
#include "core/staging_area.h"
#include "core/step_observer.h"
#include "platform/platform.h"
#include "zip/archive.h"

namespace ornaway::core {

/// How an installation's staging is watched and stopped.
struct StagedOptions {
  StepObserver observe_step;
  /// Set from any thread to stop the installation before its swap begins: it then fails with
  /// CANCELLED_TEXT and leaves the folder as it was.
  const std::atomic<bool>* cancel = nullptr;
  /// Called once, just before the swap begins, when a cancel can no longer be taken.
  std::function<void()> before_swap;
};

/// An installation's staging, from before the first byte is unpacked to the record. Holds its
/// area until `finish` or `abandon`; destroyed unfinished, it abandons.
class StagedInstall {
 public:
  /// Claims a staging area for `pack` in `liveries_dir` and writes the journal's first step.
  static Result<StagedInstall> begin(const platform::Path& liveries_dir, const PackInfo& pack,
                                     const AliasGroups& aliases, StagedOptions options);

  StagedInstall(StagedInstall&& other) noexcept;
  StagedInstall& operator=(StagedInstall&&) = delete;
  StagedInstall(const StagedInstall&) = delete;
  StagedInstall& operator=(const StagedInstall&) = delete;
  ~StagedInstall();

  /// Where the new version's entries go: the area's new trees, inside the pack's own liveries.
  ExtractionTarget target() const;

  /// Unpacks the entries of `archive` from index `first` on into the area (those before it were
  /// unpacked while the archive arrived), once the Liveries volume is known to have room for
  /// them. A failure abandons the staging.
  Result<void> unpack(zip::Archive& archive, std::size_t first);
  /// Drops whatever was unpacked so far, before unpacking again from the first entry. A failure
  /// abandons the staging.
  Result<void> drop_unpacked();

  /// Takes the unpacked version into the Liveries folder: carries over what the old folders hold
  /// beyond it, swaps each livery folder in, links the variants, sets aside the liveries that the
  /// previous record lists and the new one lacks, writes the record and removes the area. On a
  /// failure every livery folder, link and record is put back as it was, and the failure is
  /// answered.
  Result<void> finish();

  /// Removes the area and the journal: nothing has changed outside them.
  void abandon();

  /// Files of the pack's own below the old folder of the livery `reference` (paths below it,
  /// pieces joined by '/') that the new version no longer has: `finish` carries every other file
  /// of the old folder into the new one, and leaves these behind, to go with the old folder.
  void leave_behind(const std::string& reference, std::set<std::string> paths) {
    m_left_behind[reference] = std::move(paths);
  }

  /// The liveries of `previous` (the installed version's record) that the new version no longer
  /// has lose the files that `files` lists (what the launcher wrote for that version), not their
  /// other files: what is left of each is staged and swapped in, and only a folder that the pack
  /// made and that has nothing left goes whole. A livery below an aircraft folder that is a link
  /// goes whole, as without a per-file record.
  Result<void> strip_dropped(const std::vector<std::string>& previous, const PackFiles& files);

 private:
  StagedInstall(platform::Path liveries_dir, Journal journal, StagingArea area,
                StagedOptions options)
      : m_liveries_dir(std::move(liveries_dir)),
        m_journal(std::move(journal)),
        m_area(std::move(area)),
        m_options(std::move(options)) {}

  bool cancelled() const { return m_options.cancel && m_options.cancel->load(); }
  Result<void> abandon_cancelled();
  // The other packs' references that named a link now standing at one of the pack's own places,
  // which the swap sets aside: the record must stop naming them.
  std::vector<ForgottenReference> references_to_links_replaced() const;

  platform::Path m_liveries_dir;
  Journal m_journal;
  StagingArea m_area;
  StagedOptions m_options;
  bool m_open = true;
  std::map<std::string, std::set<std::string>> m_left_behind;
};

/// Removes the livery folders of `references` from `liveries_dir` and drops the pack's record
/// from `state`, which is written: each folder is set aside first (one that cannot be, a file
/// held open say, is deleted where it stands, as far as it goes), the record is written, then the
/// set-aside folders are deleted. When the record cannot be written the folders set aside go back.
Result<void> remove_staged(const platform::Path& liveries_dir, const std::string& key,
                           const std::vector<std::string>& references, const StepObserver& observe);

/// Removes what the pack wrote, file by file, from the livery folders of `references` and drops
/// its record, all or nothing as `remove_staged` does: in each folder the files that `files` lists
/// go, and whatever else is there (a player's own file) stays in a folder of the same name, which
/// is swapped in; a folder that the pack made goes whole when nothing else is left in it. A link
/// at a livery place goes as a link.
Result<void> remove_staged_by_file(const platform::Path& liveries_dir, const std::string& key,
                                   const std::vector<std::string>& references,
                                   const PackFiles& files, const StepObserver& observe);

/// Finishes or undoes the action that `journal` describes, as its step allows (see DESIGN.md:
/// undone up to `staging`, finished from `swapping` on, undone again once `reverting`), and
/// removes the journal. Fails when the work cannot be completed; the journal then stays for the
/// next try.
Result<void> resume_journal(const platform::Path& liveries_dir, Journal journal,
                            const StepObserver& observe);

}  // namespace ornaway::core
