// ornaway-paused-action: runs one pack action as the launcher would and stops for good at a named
// step, saying so on its standard output, so that a test can kill it there.
//
//   ornaway-paused-action install LIVERIES_DIR PACK_JSON ALIASES_JSON STEP
//   ornaway-paused-action uninstall LIVERIES_DIR PACK_ID STEP
//
// Exits with 0 when the action ends without reaching the step, 1 when it fails (its text on
// standard error), 2 on a wrong command line.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/pack_info_decoder.h"
#include "bridge/decode.h"
#include "core/install_pack.h"
#include "core/uninstall.h"

namespace {

using namespace ornaway;

core::StepObserver pausing_at(std::string wanted) {
  return [wanted = std::move(wanted)](std::string_view step) {
    if (step != wanted) return;
    std::cout << "paused " << step << std::endl;
    while (true) pause();
  };
}

int outcome(const Result<void>& result) {
  if (result) return 0;
  std::cerr << result.error() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string action = argc > 1 ? argv[1] : "";
  if (action == "install" && argc == 6) {
    auto pack = bridge::decode<core::PackInfo>(bridge::Json::parse(argv[3]));
    auto aliases = bridge::decode<core::AliasGroups>(bridge::Json::parse(argv[4]));
    if (!pack || !aliases) return 2;
    core::InstallOptions options;
    options.observe_step = pausing_at(argv[5]);
    const auto inline_runner = [](const std::function<Result<void>()>& job) { return job(); };
    return outcome(core::install_pack(
        *pack, platform::from_utf8(argv[2]), *aliases,
        [](std::string_view, std::uint64_t, std::uint64_t) {}, inline_runner, options));
  }
  if (action == "uninstall" && argc == 5) {
    return outcome(core::uninstall_pack(std::stoll(argv[3]), platform::from_utf8(argv[2]),
                                        pausing_at(argv[4])));
  }
  std::cerr << "usage: ornaway-paused-action install LIVERIES PACK ALIASES STEP | uninstall "
               "LIVERIES ID STEP\n";
  return 2;
}
