/*
 * Connects the page's command names to the core functions that do the work. Each registration
 * gives a name, the place where its handler runs, and the argument keys; the handler receives
 * decoded values, turns the folder text into a path where there is one, calls the core, and
 * converts the result into an answer or an error. Installing, verifying and repairing also get a
 * progress callback that emits events through the bridge and a runner that passes blocking jobs to
 * the runtime. Those handlers hold both objects by reference, so the bridge and the runtime must
 * outlive every command still running.
 */
#include "app/commands.h"

#include "app/pack_info_decoder.h"
#include "core/dcs_discovery.h"
#include "core/install_cancel.h"
#include "core/install_pack.h"
#include "core/install_state.h"
#include "core/open_url.h"
#include "core/recovery.h"
#include "core/repair_pack.h"
#include "core/server_queries.h"
#include "core/uninstall.h"
#include "core/verify_pack.h"
#include "platform/platform.h"

namespace ornaway::app {

namespace {

using bridge::Answer;
using bridge::Json;
using bridge::Runs;
using bridge::TextAnswer;

// A server's answer, which the core wrote as compact JSON text, goes to the page as it is.
TextAnswer as_text_answer(Result<std::string> answer) {
  // A failure keeps the core's own error text; only a success is wrapped as ready-made JSON, which
  // spares parsing it and writing it again.
  if (!answer) return std::unexpected(std::move(answer.error()));
  return bridge::JsonText{std::move(*answer)};
}

// The "pack-progress" events of one pack's action.
core::ProgressReport progress_of(bridge::Bridge& bridge, std::int64_t pack_id) {
  // The callback copies the pack's id but refers to the bridge, so it must not be kept beyond the
  // bridge's life. The id in each event lets the page tell which pack the progress belongs to.
  return [&bridge, pack_id](std::string_view phase, std::uint64_t done, std::uint64_t total) {
    // A new member belongs at its sorted place: "pack_id" comes before "phase" because 'a' sorts
    // before 'h'.
    Json payload = Json::object();  // members in byte order of their names
    payload["done"] = done;
    payload["pack_id"] = pack_id;
    payload["phase"] = phase;
    payload["total"] = total;
    bridge.emit("pack-progress", payload);
  };
}

// Lets the core hand over blocking work without knowing the runtime: the job's own result, success
// or error, comes back through run_blocking to the caller.
core::BlockingRunner blocking_runner(Runtime& runtime) {
  return [&runtime](std::function<Result<void>()> job) {
    return runtime.run_blocking(std::move(job));
  };
}

}  // namespace

// Argument keys pair with the template types by position: in "cancel_install", "packId" is read as
// the 64-bit integer and "liveriesDir" as the string. Changing one list means changing the other
// and the handler's parameters.
void register_commands(bridge::Bridge& bridge, Runtime& runtime) {
  bridge.add_command<>("detect_dcs_dirs", Runs::on_ui_thread, {}, []() -> Answer {
    // Starting from an array makes the answer [] when no installation is found, rather than null.
    Json installs = Json::array();
    for (const core::DcsInstall& install : core::detect_dcs_dirs()) {
      installs.push_back(core::to_json(install));
    }
    return installs;
  });

  bridge.add_command<std::string>("get_installed", Runs::on_ui_thread, {"liveriesDir"},
                                  [](const std::string& liveries_dir) -> Answer {
                                    const platform::Path folder = platform::from_utf8(liveries_dir);
                                    // Must come before the state is read, so that the answer
                                    // reflects whatever recovery changed in the folder.
                                    core::recover_when_idle(folder);
                                    return core::to_json(core::read_state(folder));
                                  });

  bridge.add_command<std::string>("fetch_manifest", Runs::on_async_pool, {"baseUrl"},
                                  [](const std::string& base_url) -> TextAnswer {
                                    return as_text_answer(core::fetch_manifest(base_url));
                                  });

  bridge.add_command<std::string>("fetch_launcher_version", Runs::on_async_pool, {"baseUrl"},
                                  [](const std::string& base_url) -> TextAnswer {
                                    return as_text_answer(core::fetch_launcher_version(base_url));
                                  });

  bridge.add_command<std::string>("open_url", Runs::on_ui_thread, {"url"},
                                  [](const std::string& url) -> Answer {
                                    if (auto opened = core::open_url(url); !opened) {
                                      return std::unexpected(std::move(opened.error()));
                                    }
                                    // Success carries no value, so the page gets null; a failure
                                    // arrives as an error instead.
                                    return Json(nullptr);
                                  });

  bridge.add_command<core::PackInfo, std::string, core::AliasGroups>(
      "install_pack", Runs::on_async_pool, {"pack", "liveriesDir", "aliases"},
      [&bridge, &runtime](const core::PackInfo& pack, const std::string& liveries_dir,
                          const core::AliasGroups& aliases) -> Answer {
        if (auto installed =
                core::install_pack(pack, platform::from_utf8(liveries_dir), aliases,
                                   progress_of(bridge, pack.id), blocking_runner(runtime));
            !installed) {
          return std::unexpected(installed.error());
        }
        return nullptr;
      });

  bridge.add_command<core::PackInfo, std::string>(
      "verify_pack", Runs::on_async_pool, {"pack", "liveriesDir"},
      [&bridge, &runtime](const core::PackInfo& pack, const std::string& liveries_dir) -> Answer {
        auto report = core::verify_pack(pack, platform::from_utf8(liveries_dir),
                                        progress_of(bridge, pack.id), blocking_runner(runtime));
        if (!report) return std::unexpected(std::move(report.error()));
        return core::to_json(*report);
      });

  bridge.add_command<core::PackInfo, std::string, core::AliasGroups>(
      "repair_pack", Runs::on_async_pool, {"pack", "liveriesDir", "aliases"},
      [&bridge, &runtime](const core::PackInfo& pack, const std::string& liveries_dir,
                          const core::AliasGroups& aliases) -> Answer {
        auto mended = core::repair_pack(pack, platform::from_utf8(liveries_dir), aliases,
                                        progress_of(bridge, pack.id), blocking_runner(runtime));
        if (!mended) return std::unexpected(std::move(mended.error()));
        // Unlike an install, a successful repair has a result to report, sent as a named member of
        // an object.
        Json answer = Json::object();
        answer["repaired"] = *mended;
        return answer;
      });

  bridge.add_command<std::int64_t, std::string>(
      "cancel_install", Runs::on_async_pool, {"packId", "liveriesDir"},
      [](std::int64_t pack_id, const std::string& liveries_dir) -> Answer {
        auto cancelled = core::cancel_install(pack_id, platform::from_utf8(liveries_dir));
        if (!cancelled) return std::unexpected(std::move(cancelled.error()));
        return *cancelled;
      });

  bridge.add_command<std::int64_t, std::string>(
      "uninstall_pack", Runs::on_ui_thread, {"packId", "liveriesDir"},
      [](std::int64_t pack_id, const std::string& liveries_dir) -> Answer {
        // Takes neither a progress callback nor a runner, so this handler emits no "pack-progress"
        // events, and the UI thread is occupied until the removal returns.
        if (auto removed = core::uninstall_pack(pack_id, platform::from_utf8(liveries_dir));
            !removed) {
          return std::unexpected(removed.error());
        }
        return nullptr;
      });
}

}  // namespace ornaway::app
