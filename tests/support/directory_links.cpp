/*
 * Finds out whether this system can make directory links by making one in a temporary folder and
 * checking that it exists. The answer is either nothing or a reason that a test can give for
 * skipping.
 */
#include "support/directory_links.h"

#include "platform/platform.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {

std::optional<std::string> why_no_directory_links() {
  // The static initializer runs the trial once per process, even with several threads calling;
  // later calls get the stored answer.
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    const TemporaryFolder folder;
    if (auto made = platform::create_directories(folder / "target"); !made) return made.error();
    const auto made = platform::create_directory_link(folder / "target", folder / "link");
    if (!made) return "this system makes no directory link: " + made.error();
    // Wine answers some link requests with success and makes nothing.
    if (platform::file_kind(folder / "link", platform::Links::do_not_follow) !=
        platform::FileKind::link) {
      return "this system answers success to a directory link but makes none";
    }
    return std::nullopt;
  }();
  return reason;
}

}  // namespace ornaway::testing
