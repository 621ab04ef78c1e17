// libFuzzer target for the Deflate64 decoder alone: the input is the compressed stream, so that
// mutations reach block headers and codes instead of the archive's structure.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zip/decoder.h"
#include "zip/source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int descriptor = memfd_create("deflate64-fuzz-input", 0);
  if (descriptor < 0 || ftruncate(descriptor, 0) != 0) std::abort();
  if (size > 0 && pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  auto file =
      ornaway::platform::File::open_for_reading("/proc/self/fd/" + std::to_string(descriptor));
  if (!file) std::abort();

  auto source = ornaway::zip::FileSource::open(std::move(*file));
  if (!source) std::abort();
  auto decoder =
      ornaway::zip::make_deflate64_decoder(ornaway::zip::CompressedInput(*source, 0, size));
  // Odd-sized reads take the decoded bytes in pieces that end anywhere; long matches and runs
  // of zeros still make the decoder stop and resume at the end of its own output buffer.
  static std::byte buffer[7919];
  std::uint64_t produced = 0;
  while (produced < (64u << 20)) {
    auto count = decoder->decode(buffer);
    if (!count || *count == 0) break;
    if (*count > sizeof buffer) std::abort();
    produced += *count;
  }
  return 0;
}
