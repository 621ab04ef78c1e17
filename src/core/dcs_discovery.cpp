#include "core/dcs_discovery.h"

#include <algorithm>

#include "platform/platform.h"

namespace ornaway::core {

namespace {

bool is_dcs_folder_name(std::string_view name) { return name == "DCS" || name.starts_with("DCS."); }

std::string display_name(const std::string& folder_name, const std::string& place) {
  return place.empty() ? folder_name : folder_name + " (" + place + ")";
}

// An installation found, with what would tell it from a namesake in another folder of its place.
struct Found {
  DcsInstall install;
  std::string folder_name;
  std::string place;
  std::string where;
};

}  // namespace

std::vector<DcsInstall> detect_dcs_dirs() {
  std::vector<Found> found;
  // Identities of the DCS folders of the Saved Games folders already searched: an installation
  // reached again from a later one (a link between prefixes, two paths to one Steam library) is
  // left out. Within one folder every name is kept, as each is a distinct choice in the selector.
  std::vector<platform::FileIdentity> seen;
  for (const platform::SavedGamesFolder& saved_games : platform::saved_games_folders()) {
    auto entries = platform::list_directory(saved_games.path);
    if (!entries) continue;
    std::vector<platform::FileIdentity> found_here;
    for (const platform::DirectoryEntry& entry : *entries) {
      if (!is_dcs_folder_name(entry.name)) continue;
      if (platform::file_kind(entry.path, platform::Links::follow) !=
          platform::FileKind::directory) {
        continue;
      }
      const auto identity = platform::file_identity(entry.path, platform::Links::follow);
      if (identity) {
        if (std::ranges::find(seen, *identity) != seen.end()) continue;
        found_here.push_back(*identity);
      }
      found.push_back({{display_name(entry.name, saved_games.place),
                        platform::to_utf8(entry.path / "Liveries")},
                       entry.name,
                       saved_games.place,
                       saved_games.where});
    }
    seen.insert(seen.end(), found_here.begin(), found_here.end());
  }
  // Two Steam libraries (or two users of a prefix) that both hold DCS would show one name twice:
  // those namesakes name their library.
  std::vector<DcsInstall> installs;
  for (const Found& one : found) {
    const auto alike = std::ranges::count_if(
        found, [&](const Found& other) { return other.install.name == one.install.name; });
    DcsInstall install = one.install;
    if (alike > 1 && !one.where.empty()) {
      install.name = one.folder_name + " (" + one.place + ", " + one.where + ")";
    }
    installs.push_back(std::move(install));
  }
  // By the name shown, so each installation sits beside its namesakes in other prefixes:
  // "DCS", "DCS (Proton)", "DCS (Wine)", "DCS.openbeta", ... Equal names keep the search order.
  std::ranges::stable_sort(installs, {}, &DcsInstall::name);
  return installs;
}

}  // namespace ornaway::core
