// libFuzzer target for the reading of Steam's libraryfolders.vdf: any crash, sanitizer report or
// hang is a finding. Run by hand:
//   cmake --preset fuzz && cmake --build --preset fuzz --target steam_library_folders_fuzzer
//   build-fuzz/steam_library_folders_fuzzer -max_len=4096 CORPUS_FOLDER

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/steam_library_folders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ornaway::platform::steam_library_paths(text);
  return 0;
}
