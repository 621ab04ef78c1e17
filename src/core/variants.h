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
/// that folder, and answers the variant references it left out. A variant's place that holds one
/// of the pack's own livery folders is never replaced. What already stands at a variant's place is
/// replaced only when it is still the pack's own link (a link to one of the pack's folders); a
/// folder, another link, or a place that `claimed` (the references of the other packs' records)
/// names belongs to the player or another pack, so it stays, no link is made there and its
/// reference is left out. Stops at the first link that cannot be made (a file at the place, for
/// one); the links made before it stay.
Result<std::vector<std::string>> duplicate_for_variants(const platform::Path& liveries_dir,
                                                        const std::vector<std::string>& references,
                                                        const AliasGroups& aliases,
                                                        const std::vector<std::string>& claimed);

/// Makes `destination` a link to `source`, creating the folders above it. Replaces nothing: it
/// fails when anything stands at `destination`.
Result<void> make_junction(const platform::Path& source, const platform::Path& destination);

}  // namespace ornaway::core
