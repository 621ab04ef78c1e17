#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ornaway::testing {

/// Why this system cannot cap the size of the files a process writes, for GTEST_SKIP; nothing
/// when it can.
std::optional<std::string> why_no_file_size_limit();

/// Caps the size of every file this process writes while it lives: a write past the cap fails
/// with the system's "file too large" error (the signal that POSIX sends for it is ignored), as a
/// disk quota or a full volume refuses a write half way.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t m_saved_current = 0;
  std::uint64_t m_saved_maximum = 0;
};

}  // namespace ornaway::testing
