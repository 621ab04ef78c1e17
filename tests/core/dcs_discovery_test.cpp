#include "core/dcs_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#include "support/environment.h"
#include "support/fifo.h"
#include "support/invoke.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using testing::CurrentFolderGuard;
using testing::EnvironmentGuard;
using testing::TemporaryFolder;

// A made-up home for the length of a test: HOME points at a temporary folder, and neither the
// XDG data folder nor a Wine prefix of the machine running the tests can be seen.
class DcsDiscovery : public ::testing::Test {
 protected:
  fs::path saved_games() const { return profile / "Saved Games"; }

  // Makes the DCS folders `names` in a Saved Games folder.
  static void make_dcs_folders(const fs::path& saved_games,
                               std::initializer_list<const char*> names) {
    for (const char* name : names) fs::create_directories(saved_games / name);
  }

  static std::string compact(const std::vector<DcsInstall>& installs) {
    bridge::Json json = bridge::Json::array();
    for (const DcsInstall& install : installs) {
      json.push_back({{"name", install.name}, {"liveries_dir", install.liveries_dir}});
    }
    return bridge::to_compact_text(json);
  }

  TemporaryFolder profile;
  TemporaryFolder elsewhere;
  EnvironmentGuard home{"HOME", profile.path().string()};
  EnvironmentGuard xdg_data_home{"XDG_DATA_HOME", std::nullopt};
  EnvironmentGuard wine_prefix{"WINEPREFIX", std::nullopt};
};

TEST_F(DcsDiscovery, AProfileWithoutSavedGamesHasNone) {
  EXPECT_TRUE(detect_dcs_dirs().empty());
  EXPECT_EQ(testing::invoke("detect_dcs_dirs", {{"ignored", 1}}).answer, bridge::Json::array());
}

TEST_F(DcsDiscovery, KeepsDcsFoldersAndLinksToThemSortedByName) {
  for (const char* name : {"DCS.openbeta", "DCS", "DCS.Zeta", "DCS.alpha", "dcs.openbeta",
                           "Dcs.openbeta", "DCS World", "DCS_old", "DCS."}) {
    fs::create_directories(saved_games() / name);
  }
  fs::create_directories(saved_games() / "DCS.openbeta/Liveries");
  testing::write_text(saved_games() / "DCS.backup", "not a folder");
  fs::create_directory(elsewhere / "target");
  fs::create_directory_symlink(elsewhere / "target", saved_games() / "DCS.linked");
  fs::create_directory_symlink(elsewhere / "missing", saved_games() / "DCS.dangling");
  fs::create_symlink(saved_games() / "DCS.backup", saved_games() / "DCS.file-link");

  const auto answer = testing::invoke("detect_dcs_dirs").answer;
  ASSERT_TRUE(answer.has_value());
  const std::string root = saved_games().string();
  bridge::Json expected = bridge::Json::array();
  for (const char* name : {"DCS", "DCS.", "DCS.Zeta", "DCS.alpha", "DCS.linked", "DCS.openbeta"}) {
    expected.push_back({{"name", name}, {"liveries_dir", root + "/" + name + "/Liveries"}});
  }
  EXPECT_EQ(bridge::to_compact_text(*answer), bridge::to_compact_text(expected));
}

TEST_F(DcsDiscovery, NamesThatAreNotUtf8AreReplaced) {
  fs::create_directories(saved_games() / "DCS.\xff");
  const auto installs = detect_dcs_dirs();
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].name, "DCS.\xEF\xBF\xBD");
}

constexpr const char* proton_saved_games =
    "steamapps/compatdata/223750/pfx/drive_c/users/steamuser/Saved Games";

TEST_F(DcsDiscovery, SearchesEveryProtonAndWinePrefixAndListsEachInstallationOnce) {
  make_dcs_folders(saved_games(), {"DCS"});
  // Within one folder a second name for an installation stays a choice of its own.
  fs::create_directory_symlink(saved_games() / "DCS", saved_games() / "DCS.mirror");

  // The default Steam folder lists itself and a second library whose path needs escapes.
  const fs::path steam = profile / ".local/share/Steam";
  const fs::path second_library = elsewhere / "Second \"Games\"/lib\\2";
  testing::write_text(steam / "steamapps/libraryfolders.vdf", R"("libraryfolders"
{
	"0"
	{
		"path"		")" + steam.string() + R"("
	}
	"1"
	{
		"path"		")" + elsewhere.path().string() + R"(/Second \"Games\"/lib\\2"
		"apps"
		{
			"223750"		"1"
		}
	}
}
)");
  make_dcs_folders(second_library / proton_saved_games, {"DCS", "DCS.openbeta", "dcs.backup"});
  // Older installs reach the same Steam folder again through ~/.steam/steam.
  fs::create_directories(profile / ".steam");
  fs::create_directory_symlink(steam, profile / ".steam/steam");

  // The Flatpak client, whose library list is broken: its own prefix is searched all the same.
  const fs::path flatpak_steam = profile / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  testing::write_text(
      flatpak_steam / "steamapps/libraryfolders.vdf",
      "\"libraryfolders\" { \"0\" { \"path\" \"" + elsewhere.path().string() + "/never\" }");
  make_dcs_folders(flatpak_steam / proton_saved_games, {"DCS.server"});
  make_dcs_folders(elsewhere / ("never/" + std::string(proton_saved_games)), {"DCS.never"});

  const fs::path prefix = elsewhere / "dcs-prefix";
  make_dcs_folders(prefix / "drive_c/users/pilot/Saved Games", {"DCS"});
  fs::create_directories(prefix / "drive_c/users/Public");
  const EnvironmentGuard wine_prefix_set("WINEPREFIX", prefix.string());

  // ~/.wine holds a link to the second library's DCS.openbeta: found there first, listed once.
  const fs::path wine_saved_games = profile / ".wine/drive_c/users/me/Saved Games";
  fs::create_directories(wine_saved_games);
  fs::create_directory_symlink(second_library / proton_saved_games / "DCS.openbeta",
                               wine_saved_games / "DCS.openbeta");
  make_dcs_folders(wine_saved_games, {"DCS.Wine"});

  const auto liveries = [](const fs::path& saved_games, const char* name) {
    return (saved_games / name / "Liveries").string();
  };
  const std::vector<DcsInstall> expected = {
      {"DCS", liveries(saved_games(), "DCS")},
      {"DCS (Proton)", liveries(second_library / proton_saved_games, "DCS")},
      {"DCS (Wine)", liveries(prefix / "drive_c/users/pilot/Saved Games", "DCS")},
      {"DCS.Wine (Wine)", liveries(wine_saved_games, "DCS.Wine")},
      {"DCS.mirror", liveries(saved_games(), "DCS.mirror")},
      {"DCS.openbeta (Proton)", liveries(second_library / proton_saved_games, "DCS.openbeta")},
      {"DCS.server (Proton)", liveries(flatpak_steam / proton_saved_games, "DCS.server")},
  };
  EXPECT_EQ(compact(detect_dcs_dirs()), compact(expected));
}

TEST_F(DcsDiscovery, AStrangeOrUnreadableLibraryListOrPrefixVariableFailsNothing) {
  make_dcs_folders(saved_games(), {"DCS"});
  // The XDG data folder holds a Steam folder whose library list is a folder, not a file.
  const fs::path xdg_steam = elsewhere / "data/Steam";
  fs::create_directories(xdg_steam / "steamapps/libraryfolders.vdf");
  make_dcs_folders(xdg_steam / proton_saved_games, {"DCS.openbeta"});
  const EnvironmentGuard xdg_set("XDG_DATA_HOME", (elsewhere / "data").string());
  // A library list naming relative and missing folders.
  testing::write_text(
      profile / ".local/share/Steam/steamapps/libraryfolders.vdf",
      R"("libraryfolders" { "0" { "path" "relative/lib" } "1" { "path" "/nowhere/at/all" } })");
  // A WINEPREFIX that is not an absolute path is not a prefix.
  const EnvironmentGuard wine_prefix_set("WINEPREFIX", "dcs-prefix");
  const CurrentFolderGuard here(elsewhere.path());
  make_dcs_folders(elsewhere / "dcs-prefix/drive_c/users/me/Saved Games", {"DCS.relative"});
  make_dcs_folders(elsewhere / ("relative/lib/" + std::string(proton_saved_games)),
                   {"DCS.relative"});

  const std::vector<DcsInstall> expected = {
      {"DCS", (saved_games() / "DCS/Liveries").string()},
      {"DCS.openbeta (Proton)",
       (xdg_steam / proton_saved_games / "DCS.openbeta/Liveries").string()},
  };
  EXPECT_EQ(compact(detect_dcs_dirs()), compact(expected));
}

TEST_F(DcsDiscovery, NamesTheLibraryOfNamesakesAndLeavesOutOneWhosePathIsNotUtf8) {
  // The default Steam folder holds DCS, and lists two more libraries that hold it: one under a
  // name in Latin-1, whose Liveries path the page could not hand back as it is.
  const fs::path steam = profile / ".local/share/Steam";
  const fs::path games = elsewhere / "Games";
  const fs::path latin1 = elsewhere / std::string("Jeux \xE9t\xE9");
  testing::write_text(steam / "steamapps/libraryfolders.vdf",
                      "\"libraryfolders\" { \"0\" { \"path\" \"" + steam.string() +
                          "\" } \"1\" { \"path\" \"" + games.string() + "\" } \"2\" { \"path\" \"" +
                          latin1.string() + "\" } }");
  for (const fs::path& library : {steam, games, latin1}) {
    make_dcs_folders(library / proton_saved_games, {"DCS"});
  }
  make_dcs_folders(games / proton_saved_games, {"DCS.openbeta"});
  // Two users of one prefix.
  const fs::path prefix = elsewhere / "prefix";
  make_dcs_folders(prefix / "drive_c/users/a/Saved Games", {"DCS"});
  make_dcs_folders(prefix / "drive_c/users/b/Saved Games", {"DCS"});
  const EnvironmentGuard wine_prefix_set("WINEPREFIX", prefix.string());

  const auto proton = [](const fs::path& library, const char* name) {
    return (library / proton_saved_games / name / "Liveries").string();
  };
  const auto wine = [&](const char* user) {
    return (prefix / "drive_c/users" / user / "Saved Games/DCS/Liveries").string();
  };
  std::vector<DcsInstall> expected = {
      {"DCS (Proton, " + games.string() + ")", proton(games, "DCS")},
      {"DCS (Proton, " + steam.string() + ")", proton(steam, "DCS")},
      {"DCS (Wine, " + (prefix / "drive_c/users/a").string() + ")", wine("a")},
      {"DCS (Wine, " + (prefix / "drive_c/users/b").string() + ")", wine("b")},
      {"DCS.openbeta (Proton)", proton(games, "DCS.openbeta")},
  };
  std::ranges::sort(expected, {}, &DcsInstall::name);  // the temporary folders' names decide
  EXPECT_EQ(compact(detect_dcs_dirs()), compact(expected));
}

TEST_F(DcsDiscovery, ALibraryListThatIsNoFileOrLongerThanAnyIsPassedOverAtOnce) {
  // ~/.steam/steam's list is a FIFO, which would hold the window's start-up until a writer came;
  // the Flatpak client's names a library but is longer than any real list. Each Steam folder's
  // own prefix is still searched.
  const fs::path fifo_steam = profile / ".steam/steam";
  fs::create_directories(fifo_steam / "steamapps");
  testing::make_fifo(fifo_steam / "steamapps/libraryfolders.vdf");
  make_dcs_folders(fifo_steam / proton_saved_games, {"DCS.fifo"});
  const fs::path long_steam = profile / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  testing::write_text(long_steam / "steamapps/libraryfolders.vdf",
                      "\"libraryfolders\" { \"0\" { \"path\" \"" + elsewhere.path().string() +
                          "/long\" }" + std::string(2 * 1024 * 1024, '\n') + "}");
  make_dcs_folders(long_steam / proton_saved_games, {"DCS.long"});
  make_dcs_folders(elsewhere / ("long/" + std::string(proton_saved_games)), {"DCS.listed"});

  const testing::FifoReleaseGuard waiting(fifo_steam / "steamapps/libraryfolders.vdf",
                                          std::chrono::seconds(5));
  const std::vector<DcsInstall> expected = {
      {"DCS.fifo (Proton)", (fifo_steam / proton_saved_games / "DCS.fifo/Liveries").string()},
      {"DCS.long (Proton)", (long_steam / proton_saved_games / "DCS.long/Liveries").string()},
  };
  EXPECT_EQ(compact(detect_dcs_dirs()), compact(expected));
  EXPECT_FALSE(waiting.released()) << "discovery waited for a writer";
}

}  // namespace
}  // namespace ornaway::core
