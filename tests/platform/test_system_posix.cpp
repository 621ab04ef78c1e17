#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/test_system.h"

namespace ornaway::testing {

bool on_windows() { return false; }

std::optional<std::string> make_symbolic_link(const std::filesystem::path& target,
                                              const std::filesystem::path& link, LinkTarget) {
  if (symlink(target.c_str(), link.c_str()) != 0) {
    return std::string("this system refuses symbolic links: ") + std::strerror(errno);
  }
  return std::nullopt;
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::string temporary_folder_variable() { return "TMPDIR"; }

}  // namespace ornaway::testing
