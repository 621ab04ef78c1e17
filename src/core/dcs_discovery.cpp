#include "core/dcs_discovery.h"

#include <algorithm>

#include "platform/platform.h"

namespace ornaway::core {

namespace {

bool is_dcs_folder_name(std::string_view name) { return name == "DCS" || name.starts_with("DCS."); }

}  // namespace

std::vector<DcsInstall> detect_dcs_dirs() {
  const auto profile = platform::profile_folder();
  if (!profile) return {};
  auto entries = platform::list_directory(*profile / "Saved Games");
  if (!entries) return {};

  std::vector<DcsInstall> installs;
  for (const platform::DirectoryEntry& entry : *entries) {
    if (!is_dcs_folder_name(entry.name)) continue;
    if (platform::file_kind(entry.path, platform::Links::follow) != platform::FileKind::directory) {
      continue;
    }
    installs.push_back({entry.name, platform::to_utf8(entry.path / "Liveries")});
  }
  std::ranges::stable_sort(installs, {}, &DcsInstall::name);
  return installs;
}

}  // namespace ornaway::core
