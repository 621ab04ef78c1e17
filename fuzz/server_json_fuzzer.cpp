// libFuzzer target for the reading of a server's JSON answer: any crash, sanitizer report or
// hang is a finding, and so is a text that core::compact_json writes otherwise than nlohmann::json
// does (or accepts when it refuses, or the reverse), or an accepted answer that does not read back
// as itself. Run by hand:
//   cmake --preset fuzz && cmake --build --preset fuzz --target server_json_fuzzer
//   build-fuzz/server_json_fuzzer -max_len=4096 CORPUS_FOLDER

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/compact_json.h"
#include "core/nlohmann_compact_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto written = ornaway::core::compact_json(std::string(text));
  if (written != ornaway::testing::nlohmann_compact_json(text)) std::abort();
  if (written && ornaway::core::compact_json(*written) != written) std::abort();
  return 0;
}
