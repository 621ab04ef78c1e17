/*
 * Reads and changes the environment through the C library. The listing copies the entries up to
 * the closing null pointer, so later changes do not touch it.
 */
#include <cstdlib>

#include "support/environment.h"

extern char** environ;

namespace ornaway::testing {

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace ornaway::testing
