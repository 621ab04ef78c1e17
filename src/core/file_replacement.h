#pragma once

// Replacing a small file of the launcher's own in one step, so that an interruption leaves the old
// content or the new one, never a part of either.

#include <string_view>

#include "base/result.h"
#include "platform/platform.h"

namespace ornaway::core {

/// Writes `bytes` to `file` through a temporary file beside it (the name + ".tmp"), put on the
/// disk and then renamed over `file`. The temporary file is made anew: a leftover of an
/// interrupted write goes first, and a link planted at its name is removed as a link, never
/// written through. Fails with the system's text.
Result<void> replace_file(const platform::Path& file, std::string_view bytes);

}  // namespace ornaway::core
