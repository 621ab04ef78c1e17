#pragma once

// The place of a livery folder, exactly two levels below a Liveries folder, and the one way the
// launcher deletes what stands there. Names are checked before any path is built from them.

#include <optional>
#include <string_view>

#include "base/livery_reference.h"
#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// The path of `liveries_dir`/aircraft/livery, or nothing when either name fails the name rule.
std::optional<platform::Path> livery_place(const platform::Path& liveries_dir,
                                           const LiveryReference& pieces);

/// What `clear_livery_place` may delete.
enum class Clearing {
  link_only,       ///< a link; a real folder stays
  link_or_folder,  ///< a link, or a real folder with everything in it
};

/// Deletes what stands at a livery place without ever following a link: a link goes as a link and
/// its target keeps every file; a folder goes with everything in it when `clearing` allows. A file
/// stays, and so does anything at a place whose names fail the rule. Failures are reported, and
/// what could not be deleted stays.
Result<void> clear_livery_place(const platform::Path& liveries_dir, const LiveryReference& pieces,
                                Clearing clearing);

}  // namespace ornaway::core
