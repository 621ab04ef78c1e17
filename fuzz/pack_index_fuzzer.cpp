// libFuzzer target for the reading of a pack index, which comes from the pack's server: any
// crash, sanitizer report or hang is a finding, and so is an index that is read but unsound, or
// that does not read back as itself once written. Run by hand:
//   cmake --preset fuzz && cmake --build --preset fuzz --target pack_index_fuzzer
//   build-fuzz/pack_index_fuzzer -max_len=4096 CORPUS_FOLDER

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/pack_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto index = ornaway::read_pack_index(text);
  if (!index) return 0;
  if (ornaway::pack_index_problem(*index)) std::abort();
  const auto again = ornaway::read_pack_index(ornaway::write_pack_index(*index));
  if (!again || *again != *index) std::abort();
  return 0;
}
