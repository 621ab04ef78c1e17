/*
 * Backs Source with a platform file, whose size is asked once at opening while reads go straight
 * through.
 */
#include "zip/source.h"

namespace ornaway::zip {

Result<FileSource> FileSource::open(platform::File file) {
  auto size = file.size();
  if (!size) return std::unexpected(size.error());
  return FileSource(std::move(file), *size);
}

Result<std::size_t> FileSource::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  return m_file.read_at(offset, buffer);
}

}  // namespace ornaway::zip
