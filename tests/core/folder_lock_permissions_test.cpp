// A lock file that the player's account may only read, or not open at all, as a run of the
// launcher under another account (as administrator) leaves it: POSIX modes, so only the Linux
// build runs this file. Run as root, the test runs each command as another account, for which the
// system applies the modes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge/json.h"
#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "support/process.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using bridge::Json;
using testing::read_text;
using testing::write_text;

constexpr uid_t player = 65534;  // nobody
const fs::path setpriv = "/usr/bin/setpriv";

bool running_as_root() { return geteuid() == 0; }

// Gives the player's account every entry under `root`, `root` included.
void give_to_player(const fs::path& root) {
  ASSERT_EQ(lchown(root.c_str(), player, player), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(lchown(entry.path().c_str(), player, player), 0) << entry.path();
  }
}

class LockPermissions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (running_as_root() && !fs::exists(setpriv)) GTEST_SKIP() << "no setpriv to drop root";
    write_text(liveries() / "A/L/x.dds", "pack");
    ASSERT_TRUE(write_state(liveries(), {{"1", {"Pack", 1, {"A/L"}}}}));
    if (running_as_root()) give_to_player(folder.path());
  }

  fs::path liveries() const { return folder / "Liveries"; }
  fs::path lock_file() const { return liveries() / LOCK_FILE; }

  // A lock file that an administrator's run left: its own (root's, when the test runs as root),
  // with `mode`.
  void plant_lock_file(mode_t mode) const {
    write_text(lock_file(), "");
    ASSERT_EQ(chmod(lock_file().c_str(), mode), 0);
  }

  // uninstall_pack of pack 1 by ornaway-invoke under the player's account.
  testing::ProcessResult uninstall_as_player() const {
    const std::string arguments = Json{{"packId", 1}, {"liveriesDir", liveries().string()}}.dump();
    const fs::path invoke = testing::built_program("ornaway-invoke");
    if (!running_as_root()) return testing::run_process(invoke, {"uninstall_pack", arguments});
    return testing::run_process(
        setpriv, {"--reuid=" + std::to_string(player), "--regid=" + std::to_string(player),
                  "--clear-groups", invoke.string(), "uninstall_pack", arguments});
  }

  testing::TemporaryFolder folder;
};

TEST_F(LockPermissions, ALockFileThePlayerMayOnlyReadStillLocksTheFolder) {
  plant_lock_file(0444);
  {
    // Held by the administrator's run: the player's command is refused as busy.
    auto held = FolderBusyMark::claim(liveries());
    ASSERT_TRUE(held) << held.error();
    const auto busy = uninstall_as_player();
    EXPECT_EQ(busy.out, "err " + Json(std::string(FOLDER_BUSY_TEXT)).dump() + "\n") << busy.err;
    EXPECT_TRUE(fs::exists(liveries() / "A/L/x.dds"));
  }
  const auto removed = uninstall_as_player();
  EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_EQ(removed.out, "ok null\n");
  EXPECT_FALSE(fs::exists(liveries() / "A"));
  EXPECT_EQ(read_text(state_path(liveries())), "{}");
}

TEST_F(LockPermissions, ALockThatCannotBeOpenedSaysWhatToDo) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
  };
  const std::string path = lock_file().string();
  const std::vector<Case> cases = {
      {"a lock file the player may not read", [&] { plant_lock_file(0); },
       "Verrou " + path +
           " illisible pour votre compte (un lancement en administrateur a pu le créer) ; "
           "supprimez ce fichier puis réessayez : Permission denied (os error 13)"},
      {"a folder the player may not write into",
       [&] {
         fs::remove(lock_file());
         ASSERT_EQ(chmod(liveries().c_str(), 0555), 0);
       },
       "Verrou " + path +
           " impossible à créer ; donnez à votre compte le droit d'écrire dans ce dossier "
           "Liveries puis réessayez : Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto refused = uninstall_as_player();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "err " + Json(c.text).dump() + "\n") << refused.err;
    EXPECT_EQ(read_text(liveries() / "A/L/x.dds"), "pack");
  }
  chmod(liveries().c_str(), 0755);
}

}  // namespace
}  // namespace ornaway::core
