#pragma once

// What the platform tests need of the system beyond the platform layer: symbolic links, FIFOs, the
// temporary folder's variable and open-file limits. test_system_posix.cpp
// and test_system_windows.cpp implement it; CMake picks the file.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "support/environment.h"
#include "support/system_texts.h"

namespace ornaway::testing {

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

/// Makes a FIFO (a named pipe that any process may open by its path) at `path`. Nothing when it
/// was made; otherwise why this system cannot, for GTEST_SKIP.
std::optional<std::string> make_fifo(const std::filesystem::path& path);

/// The environment variable that names the temporary folder first: TMPDIR, or TMP on Windows.
std::string temporary_folder_variable();

/// Runs `work` while this process may hold at most `limit` open files, and answers its result;
/// the reason when this system has no such limit to lower, for GTEST_SKIP.
std::expected<Result<void>, std::string> with_open_file_limit(
    int limit, const std::function<Result<void>()>& work);

}  // namespace ornaway::testing
