#pragma once

// What the tests expect of the system itself, where Linux and Windows differ: CMake picks
// system_texts_posix.cpp or system_texts_windows.cpp.

#include <gtest/gtest.h>

#include <string_view>

namespace ornaway::testing {

/// True on Windows, Wine included.
bool on_windows();

enum class SystemFailure { not_found, already_exists, is_a_directory, not_a_directory };

/// Whether `text` is `prefix` followed by what the platform layer reports for `failure` on this
/// system: strerror's words for the one errno on POSIX; on Windows FormatMessageW's for one of the
/// codes that Win32 answers in that case (they differ between calls, and between Windows and
/// Wine).
::testing::AssertionResult is_system_text(std::string_view text, SystemFailure failure,
                                          std::string_view prefix = {});

}  // namespace ornaway::testing
