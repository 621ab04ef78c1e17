/*
 * Makes symbolic links and FIFOs and lowers the open-file limit for tests through POSIX calls; a
 * refused link or limit comes back as the reason, while a refused FIFO fails the test.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/test_system.h"

namespace ornaway::testing {

std::optional<std::string> make_symbolic_link(const std::filesystem::path& target,
                                              const std::filesystem::path& link, LinkTarget) {
  if (symlink(target.c_str(), link.c_str()) != 0) {
    return std::string("this system refuses symbolic links: ") + std::strerror(errno);
  }
  return std::nullopt;
}

std::optional<std::string> make_fifo(const std::filesystem::path& path) {
  if (mkfifo(path.c_str(), 0600) != 0)
    ADD_FAILURE() << "mkfifo " << path << ": " << strerror(errno);
  return std::nullopt;
}

std::string temporary_folder_variable() { return "TMPDIR"; }

std::expected<Result<void>, std::string> with_open_file_limit(
    int limit, const std::function<Result<void>()>& work) {
  rlimit saved{};
  if (getrlimit(RLIMIT_NOFILE, &saved) != 0) return std::unexpected(std::strerror(errno));
  rlimit lowered = saved;
  // Only the soft limit is lowered. The hard limit stays as saved, so an unprivileged process may
  // raise the soft one again afterwards.
  lowered.rlim_cur = static_cast<rlim_t>(limit);
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return std::unexpected(std::strerror(errno));
  auto result = work();
  // The result is held until the old limit is back, so the caller's checks run without the lowered
  // one.
  setrlimit(RLIMIT_NOFILE, &saved);
  return result;
}

}  // namespace ornaway::testing
