/*
 * Copies a file through a 1 MiB buffer, stopping at the first read that gives no bytes.
 */
#include "core/file_copy.h"

#include <vector>

namespace ornaway::core {

Result<void> copy_file_contents(const platform::Path& from, const platform::Path& to) {
  auto source = platform::File::open_for_reading(from);
  if (!source) return std::unexpected(platform::to_utf8(from) + " : " + source.error());
  auto target = platform::File::create_new(to);
  if (!target) return std::unexpected(platform::to_utf8(to) + " : " + target.error());
  std::vector<std::byte> chunk(1 << 20);
  while (true) {
    auto count = source->read(chunk);
    if (!count) return std::unexpected(platform::to_utf8(from) + " : " + count.error());
    if (*count == 0) break;
    if (auto written = target->write_all(std::span(chunk).first(*count)); !written) {
      return std::unexpected(platform::to_utf8(to) + " : " + written.error());
    }
  }
  // The result of closing is passed on because some systems report a failed write only then.
  return target->close();
}

}  // namespace ornaway::core
