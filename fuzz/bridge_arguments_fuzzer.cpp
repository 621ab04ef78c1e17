// libFuzzer target for the bridge's reading of the page's messages and the decoding of command
// arguments, with the launcher's argument types behind handlers that only look at what they got:
// any crash, sanitizer report or hang is a finding, and so is a message answered other than
// exactly once. Run by hand:
//   cmake --preset fuzz && cmake --build --preset fuzz --target bridge_arguments_fuzzer
//   build-fuzz/bridge_arguments_fuzzer -max_len=4096 CORPUS_FOLDER

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/pack_info_decoder.h"
#include "bridge/bridge.h"
#include "core/records.h"

namespace {

using ornaway::bridge::Answer;
using ornaway::bridge::Bridge;
using ornaway::bridge::Json;
using ornaway::bridge::Runs;

int answers = 0;

Bridge& bridge() {
  static Bridge instance(
      "0.3.1",
      [](std::string message) {
        if (message.find("\"event\"") == std::string::npos) ++answers;
      },
      [](std::function<void()> job) { job(); });
  static const bool registered = [] {
    instance.add_command<std::string>(
        "get_installed", Runs::on_ui_thread, {"liveriesDir"},
        [](const std::string& folder) -> Answer { return Json(folder.size()); });
    instance.add_command<ornaway::core::PackInfo, std::string, ornaway::core::AliasGroups>(
        "install_pack", Runs::on_async_pool, {"pack", "liveriesDir", "aliases"},
        [](const ornaway::core::PackInfo& pack, const std::string&,
           const ornaway::core::AliasGroups& aliases) -> Answer {
          return Json(pack.liveries.size() + aliases.size());
        });
    instance.add_command<std::int64_t, std::string>(
        "uninstall_pack", Runs::on_ui_thread, {"packId", "liveriesDir"},
        [](std::int64_t id, const std::string&) -> Answer { return Json(id); });
    return true;
  }();
  (void)registered;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A message the page could send: a command name and arguments the fuzzer chose.
  const std::size_t split = text.find('\n');
  const std::string_view command =
      split == std::string_view::npos ? "install_pack" : text.substr(0, split);
  const std::string_view arguments =
      split == std::string_view::npos ? text : text.substr(split + 1);
  const Json parsed = Json::parse(arguments, nullptr, false);
  if (parsed.is_discarded()) {
    answers = 0;
    bridge().receive(text);  // a message that is not JSON at all is answered by nobody
    return 0;
  }
  answers = 0;
  bridge().receive(Json{{"id", 7}, {"cmd", std::string(command)}, {"args", parsed}}.dump(
      -1, ' ', false, Json::error_handler_t::replace));
  if (answers != 1) std::abort();
  return 0;
}
