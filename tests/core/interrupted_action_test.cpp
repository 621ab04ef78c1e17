// A pack action killed (SIGKILL) at each of its steps: the next command recovers, each livery
// folder is wholly one version, the record matches the disk, and a second recovery does nothing.
// The action runs in ornaway-paused-action, which stops for good at the step it is given.

#include <csignal>

#include "core/staged_update_fixture.h"
#include "support/process.h"

namespace ornaway::core {
namespace {

using namespace staged_testing;
using namespace std::chrono_literals;

struct KillPoint {
  std::string step;
  enum class Outcome { old_version, new_version, removed } outcome;
  // The update fails at its variant links and is killed while it puts everything back.
  bool failing = false;
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.step; }

class InterruptedAction : public StagedUpdate, public ::testing::WithParamInterface<KillPoint> {
 protected:
  // Runs the action in its own process until it stops at `step`, and kills it there.
  void kill_at(const std::vector<std::string>& arguments, const std::string& step) {
    std::vector<std::string> command{testing::built_program("tests/ornaway-paused-action")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(step);
    testing::Process action(command);
    const auto line = action.read_line(60s);
    ASSERT_EQ(line, "paused " + step) << action.standard_error();
    ASSERT_EQ(::kill(action.pid(), SIGKILL), 0);
    EXPECT_EQ(action.wait(), 128 + SIGKILL);
  }

  void look_at_installed_packs() {
    const auto answer =
        testing::invoke("get_installed", {{"liveriesDir", platform::to_utf8(liveries())}});
    ASSERT_TRUE(answer.answer) << answer.answer.error();
  }
};

TEST_P(InterruptedAction, IsFinishedOrUndoneWholeByTheNextCommand) {
  const KillPoint& point = GetParam();
  if (point.failing && !m_links) GTEST_SKIP() << *testing::why_no_directory_links();
  install_version_one();
  if (point.failing) write_text(liveries() / "B/Four", "a file where the link goes");
  const Snapshot before = livery_folders();
  const InstalledState state_before = read_state(liveries());

  if (point.outcome == KillPoint::Outcome::removed) {
    kill_at({"uninstall", platform::to_utf8(liveries()), std::to_string(pack_id)}, point.step);
  } else {
    kill_at({"install", platform::to_utf8(liveries()),
             publish(2, version_two(), references_two).dump(), aliases().dump()},
            point.step);
  }
  look_at_installed_packs();

  switch (point.outcome) {
    case KillPoint::Outcome::old_version:
      EXPECT_EQ(livery_folders(), before);
      EXPECT_EQ(read_state(liveries()), state_before);
      break;
    case KillPoint::Outcome::new_version:
      EXPECT_EQ(livery_folders(), updated_folders());
      EXPECT_EQ(read_state(liveries()), updated_state());
      break;
    case KillPoint::Outcome::removed:
      EXPECT_EQ(livery_folders(), others());
      EXPECT_EQ(read_state(liveries()), (InstalledState{{"99", {"Other", 1, {"C/Other"}}}}));
      break;
  }
  expect_no_staging_left();

  const Snapshot recovered = disk();
  look_at_installed_packs();
  EXPECT_EQ(disk(), recovered);
}

using enum KillPoint::Outcome;

INSTANTIATE_TEST_SUITE_P(
    Steps, InterruptedAction,
    ::testing::Values(
        // Before the new version is complete: undone.
        KillPoint{"staging", old_version}, KillPoint{"unpacked", old_version},
        KillPoint{"carried", old_version},
        // From the swap on: finished.
        KillPoint{"swapping", new_version}, KillPoint{"half-swapped A/One", new_version},
        KillPoint{"swapped A/One", new_version}, KillPoint{"half-swapped A/Two", new_version},
        KillPoint{"swapped A/Four", new_version}, KillPoint{"linking", new_version},
        KillPoint{"linked", new_version}, KillPoint{"purging", new_version},
        KillPoint{"set aside A/Three", new_version}, KillPoint{"state written", new_version},
        KillPoint{"recorded", new_version}, KillPoint{"cleaned", new_version},
        // A failed update killed while it puts everything back: undone.
        KillPoint{"reverting", old_version, true},
        KillPoint{"swapped back A/Two", old_version, true},
        // A removal: finished.
        KillPoint{"purging", removed}, KillPoint{"set aside A/One", removed},
        KillPoint{"state written", removed}, KillPoint{"cleaned", removed}),
    [](const auto& info) {
      std::string name = std::to_string(info.index) + "_" + info.param.step;
      for (char& character : name) {
        if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
      }
      return name;
    });

}  // namespace
}  // namespace ornaway::core
