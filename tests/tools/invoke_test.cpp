/*
 * Runs the built ornaway-invoke program as a separate process and checks its exit status and what
 * it prints. The helper points the home variables at a folder the test chooses, so the answers
 * depend on what the test has put there.
 */
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {
namespace {

ProcessResult invoke_program(const std::vector<std::string>& arguments, const std::string& home) {
  // Discovery also looks in Steam and Wine folders: none of the machine's may show through.
  return run_process(built_program("ornaway-invoke"), arguments,
                     {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share", "WINEPREFIX="});
}

TEST(OrnawayInvoke, PrintsTheAnswerAndExitsWithItsOutcome) {
  TemporaryFolder home;
  // The Liveries folder itself is not created, yet the answer is expected to name it.
  std::filesystem::create_directories(home / "Saved Games/DCS");
  const auto listed = invoke_program({"detect_dcs_dirs"}, home.path().string());
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "ok [{\"name\":\"DCS\",\"liveries_dir\":\"" + home.path().string() +
                            "/Saved Games/DCS/Liveries\"}]\n");

  // A failed command gives status 1 with its error on standard output, unlike bad usage below,
  // which gives status 2 and leaves standard output empty.
  const auto unknown = invoke_program({"nope", "{}"}, home.path().string());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "err \"Command nope not found\"\n");

  const auto version = invoke_program({"plugin:app|version"}, home.path().string());
  EXPECT_EQ(version.out, "ok \"0.3.1\"\n");
}

TEST(OrnawayInvoke, RejectsArgumentsThatAreNotAnObject) {
  // The three cases are no command at all, JSON that is an array, and JSON that is cut short.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"get_installed", "[]"}, {"get_installed", "{"}}) {
    const auto result = invoke_program(arguments, "/nonexistent");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.out.empty());
    EXPECT_NE(result.err.find("usage: ornaway-invoke COMMAND [ARGS_JSON]"), std::string::npos);
  }
}

}  // namespace
}  // namespace ornaway::testing
