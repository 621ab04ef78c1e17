#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"
#include "support/environment.h"

namespace ornaway::testing {

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  // Both copies: the system's, which GetTempPathW reads, and the C library's, which getenv reads.
  SetEnvironmentVariableW(platform::from_utf8(name).c_str(),
                          value ? platform::from_utf8(*value).c_str() : nullptr);
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = _environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace ornaway::testing
