#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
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

/// The bytes of `text`, as the platform layer's files write them.
inline std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

/// A whole file's text; fails the test when it cannot be read.
std::string read_text(const std::filesystem::path& file);

}  // namespace ornaway::testing
