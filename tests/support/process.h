#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ornaway::testing {

struct ProcessResult {
  int status = -1;  ///< the exit status, or 128 + the signal that ended the process
  std::string out;
  std::string err;
};

/// Runs a program to its end with `arguments`, extra environment entries ("NAME=value", which
/// replace inherited ones of the same name) and empty standard input.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});

/// A program built into the build folder (ORNAWAY_BUILD_DIR, set by CTest).
std::filesystem::path built_program(std::string_view name);

}  // namespace ornaway::testing
