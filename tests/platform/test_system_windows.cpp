/*
 * Answers the tests' requests for system features on Windows: symbolic links are really tried,
 * while FIFOs and an open-file limit are declined with a reason that a test can skip on.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>

#include "platform/test_system.h"

namespace ornaway::testing {

std::optional<std::string> make_symbolic_link(const std::filesystem::path& target,
                                              const std::filesystem::path& link, LinkTarget kind) {
  // Without the privilege, Windows makes symbolic links only in developer mode, and only when
  // asked with SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE.
  const DWORD flags = (kind == LinkTarget::folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // The link comes first and the target second, the reverse of POSIX symlink.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    return "this system refuses symbolic links: " + platform::error_text(GetLastError());
  }
  // GetFileAttributesW reports on the link itself, so a link whose target does not exist still
  // counts as made.
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return "this system answers success to CreateSymbolicLinkW but makes no link (as Wine 8 does)";
  }
  return std::nullopt;
}

std::optional<std::string> make_fifo(const std::filesystem::path&) {
  return "Windows has no FIFO that a file path names";
}

std::string temporary_folder_variable() { return "TMP"; }

// `work` is not called here; the outer error lets a caller tell that from a failure inside `work`.
std::expected<Result<void>, std::string> with_open_file_limit(
    int, const std::function<Result<void>()>&) {
  return std::unexpected("Windows has no limit on open handles that a test could lower");
}

}  // namespace ornaway::testing
