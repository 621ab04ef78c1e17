#pragma once

// Removing a pack: its recorded livery folders, then its record.

#include <cstdint>

#include "core/records.h"
#include "core/step_observer.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Deletes every livery folder that the pack's record lists, but those that another record also
/// lists, and drops the record; the folders are set aside first and deleted once the record is
/// written, so that a removal cut off half way is finished by the next action. A pack that the
/// state does not hold changes nothing. Fails when the state file cannot be read or written, or
/// when the folder has another pack action under way (in this process or another).
Result<void> uninstall_pack(std::int64_t pack_id, const platform::Path& liveries_dir,
                            const StepObserver& observe_step = {});

}  // namespace ornaway::core
