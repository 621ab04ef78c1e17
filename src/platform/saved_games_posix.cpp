// Where DCS keeps its Saved Games on Linux: DCS World is a Windows program, so besides the home
// folder it is looked for inside the Wine prefixes it runs in, Steam's Proton ones first.

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/steam_library_folders.h"

namespace ornaway::platform {

namespace {

// A Steam client's list of libraries takes a few hundred bytes per library.
constexpr std::uint64_t longest_library_list = 1024 * 1024;

constexpr const char* dcs_world_proton_saved_games =
    "steamapps/compatdata/223750/pfx/drive_c/users/steamuser/Saved Games";

std::optional<Path> absolute_path_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  return Path(value);
}

// The folders where a Steam client keeps its files, each also its default library: the native
// client's (at $XDG_DATA_HOME/Steam, ~/.local/share/Steam, or through the ~/.steam/steam link
// that older installs have) and the Flatpak client's.
std::vector<Path> steam_folders(const Path& home) {
  std::vector<Path> folders;
  if (auto data = absolute_path_variable("XDG_DATA_HOME")) folders.push_back(*data / "Steam");
  folders.push_back(home / ".local/share/Steam");
  folders.push_back(home / ".steam/steam");
  folders.push_back(home / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
  return folders;
}

// Every Steam library: each Steam folder followed by the libraries its libraryfolders.vdf lists.
// A list that cannot be read (not a regular file, longer than any real one) or parsed is passed
// over; the folder itself is still searched.
std::vector<Path> steam_libraries(const Path& home) {
  std::vector<Path> libraries;
  for (const Path& folder : steam_folders(home)) {
    libraries.push_back(folder);
    const auto text = read_file(folder / "steamapps/libraryfolders.vdf", longest_library_list);
    if (!text) continue;
    const auto listed = steam_library_paths(*text);
    if (!listed) continue;
    for (const std::string& path : *listed) {
      // A relative or Windows-style path cannot name a Linux folder.
      if (path.starts_with('/')) libraries.push_back(Path(path));
    }
  }
  return libraries;
}

// Wine names a prefix's user folder after the Unix account that made the prefix, which need not
// be the current one (a prefix copied from another machine), so every user folder is searched.
void add_wine_prefix(const Path& prefix, std::vector<SavedGamesFolder>& folders) {
  auto users = list_directory(prefix / "drive_c/users");
  if (!users) return;
  std::ranges::sort(*users, {}, &DirectoryEntry::name);
  for (const DirectoryEntry& user : *users) {
    folders.push_back({user.path / "Saved Games", "Wine", to_utf8(user.path)});
  }
}

}  // namespace

std::vector<SavedGamesFolder> saved_games_folders() {
  const auto home = profile_folder();
  std::vector<SavedGamesFolder> candidates;
  if (home) {
    candidates.push_back({*home / "Saved Games", "", ""});
    for (const Path& library : steam_libraries(*home)) {
      candidates.push_back({library / dcs_world_proton_saved_games, "Proton", to_utf8(library)});
    }
  }
  if (auto prefix = absolute_path_variable("WINEPREFIX")) add_wine_prefix(*prefix, candidates);
  if (home) add_wine_prefix(*home / ".wine", candidates);

  // The same folder is often reached twice: ~/.steam/steam links to ~/.local/share/Steam, which
  // libraryfolders.vdf lists again; WINEPREFIX is often ~/.wine.
  std::vector<SavedGamesFolder> folders;
  std::vector<FileIdentity> seen;
  for (SavedGamesFolder& candidate : candidates) {
    // A path that is not UTF-8 would come back from the page with U+FFFD in it, naming a new
    // folder that DCS never reads.
    if (sanitize_utf8(candidate.path.native()) != candidate.path.native()) continue;
    if (file_kind(candidate.path, Links::follow) != FileKind::directory) continue;
    const auto identity = file_identity(candidate.path, Links::follow);
    if (!identity || std::ranges::find(seen, *identity) != seen.end()) continue;
    seen.push_back(*identity);
    folders.push_back(std::move(candidate));
  }
  return folders;
}

}  // namespace ornaway::platform
