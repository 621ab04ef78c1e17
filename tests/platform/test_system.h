#pragma once

// What the platform tests need of the system beyond the platform layer: which system they run
// on, symbolic links and the environment. test_system_posix.cpp and test_system_windows.cpp
// implement it; CMake picks the file.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace ornaway::testing {

/// True on Windows, Wine included.
bool on_windows();

enum class LinkTarget { file, folder };

/// Makes `link` a symbolic link to `target`. Nothing when it was made; otherwise why this system
/// cannot, for GTEST_SKIP.
std::optional<std::string> make_symbolic_link(const std::filesystem::path& target,
                                              const std::filesystem::path& link, LinkTarget kind);

/// Makes `link` a directory link to `target` with the platform layer (a junction on Windows).
/// Nothing when it was made; the reason when this system cannot make one, for GTEST_SKIP. Any
/// other failure fails the test.
std::optional<std::string> make_directory_link(const std::filesystem::path& target,
                                               const std::filesystem::path& link);

/// Sets an environment variable of this process (as the system's own calls read it), or removes
/// it when `value` is nothing.
void set_environment(const std::string& name, const std::optional<std::string>& value);

/// The environment variable that names the temporary folder first: TMPDIR, or TMP on Windows.
std::string temporary_folder_variable();

/// Runs `work` while this process may hold at most `limit` open files, and answers its result;
/// the reason when this system has no such limit to lower, for GTEST_SKIP.
std::expected<Result<void>, std::string> with_open_file_limit(
    int limit, const std::function<Result<void>()>& work);

/// Restores an environment variable when it goes.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(std::string name);
  ~EnvironmentGuard();
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_value;
};

/// Makes a folder the current one while it lives.
class CurrentFolderGuard {
 public:
  explicit CurrentFolderGuard(const std::filesystem::path& folder);
  ~CurrentFolderGuard();
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

 private:
  std::filesystem::path m_previous;
};

}  // namespace ornaway::testing
