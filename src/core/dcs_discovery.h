#pragma once

#include <vector>

#include "core/records.h"

namespace ornaway::core {

/// The DCS installations under the user's Saved Games folder: folders named `DCS` or beginning
/// with `DCS.`, sorted by name in byte order. Never fails; what cannot be read is left out.
std::vector<DcsInstall> detect_dcs_dirs();

}  // namespace ornaway::core
