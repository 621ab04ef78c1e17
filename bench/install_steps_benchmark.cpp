// The time each step of one installation takes, as its step observer sees them: unpacking (the
// download with its streamed unpacking, then the rest from the file), the carry-over, the swap,
// the links, the purge and the record, the staging area's removal. scripts/bench runs it to show
// what staging costs beside the unpacking itself.
//
//   install_steps_benchmark LIVERIES_DIR PACK_JSON
//
// Prints one line per step reached, "<seconds since the start> <step>", then "total <seconds>".

#include <chrono>
#include <iostream>
#include <string>

#include "app/pack_info_decoder.h"
#include "core/install_pack.h"

int main(int argc, char** argv) {
  using namespace ornaway;
  if (argc != 3) {
    std::cerr << "usage: install_steps_benchmark LIVERIES_DIR PACK_JSON\n";
    return 2;
  }
  auto pack = bridge::decode<core::PackInfo>(bridge::Json::parse(argv[2]));
  if (!pack) {
    std::cerr << pack.error() << "\n";
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto since_start = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  core::InstallOptions options;
  options.observe_step = [&](std::string_view step) {
    std::cout << since_start() << " " << step << "\n";
  };
  const auto inline_runner = [](const std::function<Result<void>()>& job) { return job(); };
  const auto installed = core::install_pack(
      *pack, platform::from_utf8(argv[1]), {},
      [](std::string_view, std::uint64_t, std::uint64_t) {}, inline_runner, options);
  std::cout << "total " << since_start() << std::endl;
  if (!installed) {
    std::cerr << installed.error() << "\n";
    return 1;
  }
  return 0;
}
