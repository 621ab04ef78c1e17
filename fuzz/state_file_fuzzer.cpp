// libFuzzer target for the reading of a Liveries folder's state file: any crash, sanitizer
// report or hang is a finding, and so is a state that does not read back as itself once written
// in the launcher's layout. Run by hand:
//   cmake --preset fuzz && cmake --build --preset fuzz --target state_file_fuzzer
//   build-fuzz/state_file_fuzzer -max_len=4096 CORPUS_FOLDER

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/install_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = ornaway::core::parse_state(text);
  if (!state) return 0;
  const auto again = ornaway::core::parse_state(ornaway::core::format_state(*state));
  if (!again || *again != *state) std::abort();
  return 0;
}
