/*
 * Caps file size through the process's soft RLIMIT_FSIZE and puts the saved limits back on
 * destruction.
 */
#include <sys/resource.h>

#include <csignal>

#include "support/file_size_limit.h"

namespace ornaway::testing {

std::optional<std::string> why_no_file_size_limit() { return std::nullopt; }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  m_saved_current = limit.rlim_cur;
  m_saved_maximum = limit.rlim_max;
  // By default this signal ends the process; ignored, it lets the write return an error instead.
  std::signal(SIGXFSZ, SIG_IGN);
  // The hard limit is left alone, so the destructor may raise the soft one again without
  // privilege.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  const rlimit limit{m_saved_current, m_saved_maximum};
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, SIG_DFL);
}

}  // namespace ornaway::testing
