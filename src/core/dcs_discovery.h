#pragma once

#include <vector>

#include "core/records.h"

namespace ornaway::core {

/// The DCS installations in the Saved Games folders that the platform names (the profile's, and
/// on Linux those of the Wine and Proton prefixes): folders named `DCS` or beginning with `DCS.`,
/// each named by its folder, followed by " (Proton)" or " (Wine)" when it lives in a prefix, and
/// sorted by that name in byte order. An installation reached from two Saved Games folders is
/// listed once, from the first searched. Never fails; what cannot be read is left out.
std::vector<DcsInstall> detect_dcs_dirs();

}  // namespace ornaway::core
