#pragma once

// Aircraft variants: a livery installed for one aircraft is made visible to the other aircraft of
// its alias groups through a link (an NTFS junction on Windows) to the one real folder.

#include <string>
#include <vector>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The pack's references and those of their variants, in byte order, without duplicates.
/// References that are not valid are kept as they are and get no variants.
std::vector<std::string> expand_liveries(const std::vector<std::string>& references,
                                         const AliasGroups& aliases);

/// Links every variant of each of the pack's livery folders that exists under `liveries_dir` to
/// that folder. Stops at the first link that cannot be made; the links made before it stay. A
/// variant's place that holds one of the pack's own livery folders is never replaced.
Result<void> duplicate_for_variants(const platform::Path& liveries_dir,
                                    const std::vector<std::string>& references,
                                    const AliasGroups& aliases);

/// Replaces whatever link or folder stands at `destination` by a link to `source`. A file there
/// is left alone, and then the link cannot be made.
Result<void> make_junction(const platform::Path& source, const platform::Path& destination);

}  // namespace ornaway::core
