#pragma once

#include <cstdint>
#include <filesystem>

namespace ornaway::testing {

/// A file held open for reading as a game holds its textures while it runs: on Windows shared
/// for reading only, so that the system refuses to delete or rename it (or, on Windows, a folder
/// above it); on POSIX an ordinary open, which renames ignore. Fails the test when it cannot be
/// opened.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& file);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  std::intptr_t m_handle;
};

}  // namespace ornaway::testing
