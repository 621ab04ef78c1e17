#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ornaway::testing {

/// A fresh folder under the system's temporary folder, removed with everything in it (links
/// removed as links) when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view relative) const { return m_path / relative; }

 private:
  std::filesystem::path m_path;
};

/// Writes `content` to `file`, creating the folders above it.
void write_text(const std::filesystem::path& file, std::string_view content);

/// A whole file's text; fails the test when it cannot be read.
std::string read_text(const std::filesystem::path& file);

}  // namespace ornaway::testing
