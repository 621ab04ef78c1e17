/*
 * Prepares the environment of programs to start, and puts process-wide state back when a guard
 * goes. Both guards record the old state before they change it, so guards on the same variable or
 * folder must go in reverse order of their making.
 */
#include "support/environment.h"

#include <algorithm>
#include <cstdlib>

namespace ornaway::testing {

std::vector<std::string> environment_with(const std::vector<std::string>& removed,
                                          const std::vector<std::string>& added) {
  std::vector<std::string> result;
  for (std::string& entry : current_environment()) {
    const std::string name = entry.substr(0, entry.find('='));
    // For the name "A" this matches "A" and "A=1" but not "AB=1", so one test serves the bare
    // names in `removed` and the whole entries in `added`.
    const auto named = [&name](const std::string& other) {
      return other == name || other.starts_with(name + "=");
    };
    if (std::ranges::any_of(removed, named) || std::ranges::any_of(added, named)) continue;
    result.push_back(std::move(entry));
  }
  result.insert(result.end(), added.begin(), added.end());
  return result;
}

EnvironmentGuard::EnvironmentGuard(std::string name) : m_name(std::move(name)) {
  if (const char* value = std::getenv(m_name.c_str())) m_saved = value;
}

EnvironmentGuard::EnvironmentGuard(std::string name, const std::optional<std::string>& value)
    : EnvironmentGuard(std::move(name)) {
  set_environment(m_name, value);
}

EnvironmentGuard::~EnvironmentGuard() { set_environment(m_name, m_saved); }

CurrentFolderGuard::CurrentFolderGuard(const std::filesystem::path& folder)
    : m_previous(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

CurrentFolderGuard::~CurrentFolderGuard() {
  // With an error code, a previous folder that has gone does not make the destructor throw.
  std::error_code ignored;
  std::filesystem::current_path(m_previous, ignored);
}

}  // namespace ornaway::testing
