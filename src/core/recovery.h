#pragma once

// What a pack action or a look at the installed packs does first in a Liveries folder: finish or
// undo the work of an action that a process left in the middle (its journal), so that every
// livery folder is wholly one version and the record true to the disk before anything else reads
// or changes them.

#include "core/records.h"
#include "core/step_observer.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Finishes or undoes the interrupted action of `liveries_dir`, if any, then removes what staging
/// areas are left. The caller holds the folder's busy mark. Fails when a journal is there that
/// cannot be read or whose work cannot be completed: nothing else may change the folder then.
Result<void> recover_interrupted_action(const platform::Path& liveries_dir,
                                        const StepObserver& observe = {});

/// The same for a reader of the state: only when a journal or a staging area is there and no
/// action holds the folder (one that does is no interrupted one). Never fails: what cannot be
/// recovered now is tried again by the next action.
void recover_when_idle(const platform::Path& liveries_dir);

}  // namespace ornaway::core
