// libFuzzer target for the reading of a Liveries folder's per-file record, which a player or a
// broken disk may have changed: any crash, sanitizer report or hang is a finding, and so is a
// record that does not read back as itself once written. Run by hand:
//   cmake --preset fuzz && cmake --build --preset fuzz --target file_records_fuzzer
//   build-fuzz/file_records_fuzzer -max_len=4096 CORPUS_FOLDER

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/file_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = ornaway::core::parse_file_records(text);
  if (!records) return 0;
  const auto again =
      ornaway::core::parse_file_records(ornaway::core::format_file_records(*records));
  if (!again || *again != *records) std::abort();
  return 0;
}
