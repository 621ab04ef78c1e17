// POSIX permissions on the state file's folder: Windows does not refuse writes into a folder
// marked read-only, so only the Linux build runs this file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/install_state.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

using testing::TemporaryFolder;

TEST(StateFile, AReadOnlyFolderRefusesTheWrite) {
  TemporaryFolder root;
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  std::filesystem::create_directory(root / "locked");
  ASSERT_EQ(chmod((root / "locked").c_str(), 0500), 0);
  const auto denied = write_state(root / "locked", {});
  chmod((root / "locked").c_str(), 0700);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace ornaway::core
