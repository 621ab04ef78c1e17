// libFuzzer target for the ZIP reader: opens the input as an archive, then opens and reads every
// entry to its end. Any crash, sanitizer report, hang or output past an entry's declared size is
// a finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zip/archive.h"

namespace {

// The reader works on files: the input goes into an in-memory file opened through /proc.
int memory_file() {
  static const int descriptor = memfd_create("zip-fuzz-input", 0);
  return descriptor;
}

// Entries may legitimately declare gigabytes; reading stops after this much per input so that
// a large declared size is not reported as a hang.
constexpr std::uint64_t output_budget = 64u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int descriptor = memory_file();
  if (descriptor < 0 || ftruncate(descriptor, 0) != 0) std::abort();
  if (size > 0 && pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  auto file =
      ornaway::platform::File::open_for_reading("/proc/self/fd/" + std::to_string(descriptor));
  if (!file) std::abort();

  auto archive = ornaway::zip::Archive::open(std::move(*file));
  if (!archive) return 0;
  std::uint64_t budget = output_budget;
  static std::byte buffer[64 * 1024];
  for (std::size_t index = 0; index < archive->entry_count() && budget > 0; ++index) {
    auto entry = archive->entry(index);
    if (!entry) continue;
    (void)entry->is_directory();
    std::uint64_t produced = 0;
    while (budget > 0) {
      auto count = entry->read(buffer);
      if (!count || *count == 0) break;
      produced += *count;
      budget -= std::min<std::uint64_t>(budget, *count);
      if (produced > entry->size()) std::abort();  // the declared size bounds every decoder
    }
  }
  return 0;
}
