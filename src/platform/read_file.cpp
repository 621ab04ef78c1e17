/*
 * Reads a whole regular file into a string, refusing it when its reported size or the bytes
 * actually read exceed the caller's limit.
 */
#include "platform/platform.h"

namespace ornaway::platform {

Result<std::string> read_file(const Path& path, std::uint64_t limit) {
  auto file = File::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  const auto size = file->size();
  if (!size) return std::unexpected(size.error());
  if (*size > limit) return std::unexpected(error_text(too_large_error()));
  std::string content;
  std::byte buffer[16384];
  while (true) {
    auto count = file->read(buffer);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) break;
    // The file may grow while it is read.
    if (*count > limit - content.size()) return std::unexpected(error_text(too_large_error()));
    // Appending only after the check keeps content.size() within limit, so the unsigned
    // subtraction above cannot wrap.
    content.append(reinterpret_cast<const char*>(buffer), *count);
  }
  return content;
}

}  // namespace ornaway::platform
