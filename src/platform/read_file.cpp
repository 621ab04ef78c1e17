/*
 * Reads a whole file into a string piece by piece until a read yields zero bytes; a failed read
 * discards everything gathered so far.
 */
#include "platform/platform.h"

namespace ornaway::platform {

Result<std::string> read_file(const Path& path) {
  auto file = File::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  std::string content;
  std::byte buffer[16384];
  while (true) {
    auto count = file->read(buffer);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) break;
    content.append(reinterpret_cast<const char*>(buffer), *count);
  }
  return content;
}

}  // namespace ornaway::platform
