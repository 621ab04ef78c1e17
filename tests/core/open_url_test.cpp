/*
 * Runs the `open_url` command against a fake `xdg-open` and checks what reaches it, or that
 * nothing does. The fixture puts a script first in PATH; the script leaves its arguments in a file
 * that the tests wait for and split. Accepted addresses must arrive unchanged as one argument,
 * while refused ones must return an error and leave no file. PATH belongs to the whole process, so
 * a guard restores it after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/environment.h"
#include "support/invoke.h"
#include "support/temporary_folder.h"

namespace ornaway {
namespace {

using bridge::Json;
using testing::invoke;
using testing::TemporaryFolder;

// Puts a fake `xdg-open` first in PATH that writes its arguments, each ended by a NUL byte, to
// `record`; the variable comes back when the fixture goes.
class OpenUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto record_text = (m_folder / "record").string();
    // The script writes to a `.part` file and renames it at the end, so `record` appears only once
    // complete and the polling below cannot read half of it.
    testing::write_text(m_folder / "bin/xdg-open",
                        "#!/bin/sh\n"
                        "printf '%s\\0' \"$@\" > '" +
                            record_text + ".part'\n" + "mv '" + record_text + ".part' '" +
                            record_text + "'\n");
    std::filesystem::permissions(m_folder / "bin/xdg-open", std::filesystem::perms::owner_all);
    // The inherited PATH stays behind the fake folder because the script itself needs `mv`.
    const char* inherited = std::getenv("PATH");
    use_path((m_folder / "bin").string() + ":" + (inherited != nullptr ? inherited : ""));
  }

  static void use_path(const std::string& value) { testing::set_environment("PATH", value); }

  /// The arguments that the fake opener received, once it has run; fails after five seconds.
  std::vector<std::string> recorded_arguments() {
    const auto record = m_folder / "record";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(record)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "xdg-open was not started";
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> arguments;
    const std::string text = testing::read_text(record);
    // Relies on the NUL after each argument: "a\0b\0" gives "a" from 0 to 1, then "b" from 2 to 3,
    // and stops at 4.
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\0', start);
      arguments.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return arguments;
  }

  /// Whether the fake opener ran at all, after giving a started process time to write.
  bool opener_ran() {
    // A missing file proves something only after a wait, since a process started by mistake would
    // need time to write it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::filesystem::exists(m_folder / "record");
  }

  // Members are destroyed in reverse order, so PATH is restored before the folder it points to is
  // removed. The guard is also built before SetUp changes PATH.
  TemporaryFolder m_folder;
  const testing::EnvironmentGuard m_path{"PATH"};
};

TEST_F(OpenUrl, HandsTheWholeAddressToTheOpenerAsOneArgumentThatNoShellSees) {
  const auto marker = m_folder / "injected";
  // Each shell construct here would create `marker` if a shell read the address: a pipe, a
  // semicolon, `$()` and backticks. The tail adds characters special to the Windows command
  // prompt, and both quotes.
  const std::string url = "http://example.test/a?x=1&y=2|touch " + marker.string() + ";touch " +
                          marker.string() + "$(touch " + marker.string() + ")`touch " +
                          marker.string() + "`%PATH%^\"'";

  const auto result = invoke("open_url", {{"url", url}});

  ASSERT_TRUE(result.answer.has_value()) << result.answer.error();
  EXPECT_EQ(*result.answer, Json(nullptr));
  // This waits for the opener to finish, so it must come before the check on `marker`.
  EXPECT_EQ(recorded_arguments(), std::vector<std::string>{url});
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(OpenUrl, AcceptsBothWebSchemesEvenWithNothingAfterThem) {
  for (const std::string url : {"http://", "https://liveries.example/api/download/launcher"}) {
    // Without this, the second address would find the record of the first and not wait for its
    // own.
    std::filesystem::remove(m_folder / "record");
    const auto result = invoke("open_url", {{"url", url}});
    ASSERT_TRUE(result.answer.has_value()) << url << ": " << result.answer.error();
    EXPECT_EQ(recorded_arguments(), std::vector<std::string>{url});
  }
}

TEST_F(OpenUrl, RefusesEveryOtherTextWithoutStartingAnything) {
  // The scheme is matched exactly: capitals, a leading space or a single slash are enough to be
  // refused.
  for (const std::string url :
       {"", "HTTPS://example.test/", "Http://example.test/", " https://example.test/",
        "file:///etc/passwd", "mailto:someone@example.test", "https:/example.test",
        "http:", "javascript:alert(1)", "ftp://example.test/"}) {
    const auto result = invoke("open_url", {{"url", url}});
    ASSERT_FALSE(result.answer.has_value()) << '"' << url << "\" was accepted";
    EXPECT_EQ(result.answer.error(), "URL invalide") << url;
  }
  EXPECT_FALSE(opener_ran());
}

TEST_F(OpenUrl, ReportsTheSystemsTextWhenNoOpenerCanBeStarted) {
  const TemporaryFolder empty;
  // PATH now holds only an empty folder, which hides both the fake opener and a real one.
  use_path(empty.path().string());

  const auto result = invoke("open_url", {{"url", "https://example.test/"}});

  ASSERT_FALSE(result.answer.has_value());
  EXPECT_EQ(result.answer.error(), "No such file or directory (os error 2)");
}

TEST_F(OpenUrl, RejectsAMissingOrMistypedAddressBeforeTheHandlerRuns) {
  EXPECT_EQ(invoke("open_url").answer.error(),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  const auto mistyped = invoke("open_url", {{"url", 42}});
  ASSERT_FALSE(mistyped.answer.has_value());
  EXPECT_TRUE(mistyped.answer.error().starts_with("invalid args `url` for command `open_url`: "))
      << mistyped.answer.error();
  EXPECT_FALSE(opener_ran());
}

}  // namespace
}  // namespace ornaway
