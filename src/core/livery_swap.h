#pragma once

// The moves that put a staged livery folder in its place and take it back out, each one a rename
// within one volume, so that a livery place holds its old folder or its new one at every moment
// (or, between the two renames where the system cannot exchange two names at once, nothing).
// Each move looks at the disk first, so it can be run again after an interruption at any point
// and only does what is left.

#include "base/livery_reference.h"
#include "base/result.h"
#include "core/install_journal.h"
#include "core/staging_area.h"
#include "core/step_observer.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Puts the staged folder of `livery` at its place under `liveries_dir`, the folder or link that
/// stood there moving into the area as replaced. Fails, leaving everything where it is, when the
/// place holds something it did not expect (the replaced one is already set aside and something
/// else stands at the place, or the staged folder is nowhere to be found).
/// `observe` is told "half-swapped <reference>" once the first of the two moves is done.
Result<void> swap_in(const platform::Path& liveries_dir, const StagingArea& area,
                     const StagedLivery& livery, const StepObserver& observe = {});

/// Undoes `swap_in`: the staged folder goes back into the area and the replaced one, if any,
/// back to its place.
Result<void> swap_back(const platform::Path& liveries_dir, const StagingArea& area,
                       const StagedLivery& livery);

/// Moves the folder or link that stands at the livery place of `livery` into the area as dropped
/// (a file there stays), then removes its aircraft folder when that is left empty.
Result<void> set_aside(const platform::Path& liveries_dir, const StagingArea& area,
                       const LiveryReference& livery);

/// Undoes `set_aside`: the dropped folder goes back to its place when nothing stands there.
Result<void> put_back(const platform::Path& liveries_dir, const StagingArea& area,
                      const LiveryReference& livery);

}  // namespace ornaway::core
