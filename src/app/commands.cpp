#include "app/commands.h"

#include "core/dcs_discovery.h"
#include "core/install_state.h"
#include "core/server_queries.h"
#include "platform/platform.h"

namespace ornaway::app {

namespace {

using bridge::Answer;
using bridge::Json;
using bridge::Runs;

}  // namespace

void register_commands(bridge::Bridge& bridge, Runtime& /*runtime*/) {
  bridge.add_command<>("detect_dcs_dirs", Runs::on_ui_thread, {}, []() -> Answer {
    Json installs = Json::array();
    for (const core::DcsInstall& install : core::detect_dcs_dirs()) {
      installs.push_back(core::to_json(install));
    }
    return installs;
  });

  bridge.add_command<std::string>(
      "get_installed", Runs::on_ui_thread, {"liveriesDir"},
      [](const std::string& liveries_dir) -> Answer {
        return core::to_json(core::read_state(platform::from_utf8(liveries_dir)));
      });

  bridge.add_command<std::string>(
      "fetch_manifest", Runs::on_async_pool, {"baseUrl"},
      [](const std::string& base_url) -> Answer { return core::fetch_manifest(base_url); });

  bridge.add_command<std::string>(
      "fetch_launcher_version", Runs::on_async_pool, {"baseUrl"},
      [](const std::string& base_url) -> Answer { return core::fetch_launcher_version(base_url); });
}

}  // namespace ornaway::app
