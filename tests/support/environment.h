#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ornaway::testing {

/// Sets an environment variable of this process (as the system's own calls read it), or removes
/// it when `value` is nothing.
void set_environment(const std::string& name, const std::optional<std::string>& value);

/// This process's environment, "NAME=value" entries.
std::vector<std::string> current_environment();

/// The environment of this process without the entries named in `removed` and those that
/// `added` ("NAME=value") replaces, followed by `added`: the whole environment of a program to
/// start.
std::vector<std::string> environment_with(const std::vector<std::string>& removed,
                                          const std::vector<std::string>& added);

/// Gives back an environment variable's value, or its absence, when it goes.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(std::string name);
  /// Also sets the variable to `value` (removes it when nothing) for the guard's life.
  EnvironmentGuard(std::string name, const std::optional<std::string>& value);
  ~EnvironmentGuard();
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_saved;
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
