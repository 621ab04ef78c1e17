// libFuzzer target for the reading of a server's JSON answer: any crash, sanitizer report or
// hang is a finding, and so is an accepted answer that does not read back as itself once
// written out (members already sorted, repeated keys gone). Run by hand:
//   cmake --preset fuzz && cmake --build --preset fuzz --target server_json_fuzzer
//   build-fuzz/server_json_fuzzer -max_len=4096 CORPUS_FOLDER

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/server_queries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = ornaway::core::parse_server_json(text);
  if (!parsed) return 0;
  const std::string written =
      parsed->dump(-1, ' ', false, ornaway::core::Json::error_handler_t::replace);
  const auto again = ornaway::core::parse_server_json(written);
  if (!again ||
      again->dump(-1, ' ', false, ornaway::core::Json::error_handler_t::replace) != written) {
    std::abort();
  }
  return 0;
}
