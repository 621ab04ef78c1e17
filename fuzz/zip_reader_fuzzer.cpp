// libFuzzer target for the ZIP reader: opens the input as an archive, then opens and reads every
// entry to its end; then walks the input's local headers as a download is unpacked, reading each
// entry they give. Any crash, sanitizer report, hang or output past an entry's declared size is
// a finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zip/archive.h"
#include "zip/local_entries.h"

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

  static std::byte buffer[64 * 1024];
  std::uint64_t budget = output_budget;
  const auto read_whole = [&](ornaway::zip::Entry& entry) {
    std::uint64_t produced = 0;
    while (budget > 0) {
      auto count = entry.read(buffer);
      if (!count || *count == 0) break;
      produced += *count;
      budget -= std::min<std::uint64_t>(budget, *count);
      if (produced > entry.size()) std::abort();  // the declared size bounds every decoder
    }
  };
  {
    auto walked =
        ornaway::platform::File::open_for_reading("/proc/self/fd/" + std::to_string(descriptor));
    if (!walked) std::abort();
    auto source = ornaway::zip::FileSource::open(std::move(*walked));
    if (!source) std::abort();
    ornaway::zip::LocalEntries local(*source, [&] { return source->size(); });
    while (budget > 0) {
      auto entry = local.open_next();
      if (!entry) break;
      if (*entry) read_whole(**entry);
    }
  }

  auto archive = ornaway::zip::Archive::open(std::move(*file));
  if (!archive) return 0;
  budget = output_budget;
  for (std::size_t index = 0; index < archive->entry_count() && budget > 0; ++index) {
    auto entry = archive->entry(index);
    if (!entry) continue;
    (void)entry->is_directory();
    read_whole(*entry);
  }
  return 0;
}
