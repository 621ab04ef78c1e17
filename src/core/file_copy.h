#pragma once

#include "base/result.h"
#include "platform/platform.h"

namespace ornaway::core {

/// A copy of one file's bytes, read and written in chunks, into a new file at `to` (an existing
/// one is never replaced). A failure's text names the file that failed.
Result<void> copy_file_contents(const platform::Path& from, const platform::Path& to);

}  // namespace ornaway::core
