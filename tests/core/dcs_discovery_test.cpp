#include "core/dcs_discovery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/invoke.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Points the profile folder at a temporary one for the length of a test.
class DcsDiscovery : public ::testing::Test {
 protected:
  DcsDiscovery() {
    if (const char* home = std::getenv("HOME")) saved_home = home;
    setenv("HOME", profile.path().c_str(), 1);
  }
  ~DcsDiscovery() override {
    if (saved_home) {
      setenv("HOME", saved_home->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

  fs::path saved_games() const { return profile / "Saved Games"; }

  TemporaryFolder profile;
  TemporaryFolder elsewhere;
  std::optional<std::string> saved_home;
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

}  // namespace
}  // namespace ornaway::core
