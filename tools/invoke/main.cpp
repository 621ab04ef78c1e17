// ornaway-invoke COMMAND [ARGS_JSON]
// ornaway-invoke --help
//
// Runs one command through the real bridge, exactly as the page would: it subscribes to the
// progress event, sends the invocation and prints every event, then the answer:
//   event <name> <payload-json>
//   ok <compact-json>        (exit status 0)
//   err <json-string>        (exit status 1)
// A usage error, or ARGS_JSON that is not a JSON object, ends with status 2.

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/config.h"
#include "app/runtime.h"
#include "bridge/bridge.h"

namespace {

using ornaway::bridge::Json;
using ornaway::bridge::to_compact_text;

constexpr int subscription_id = 1;
constexpr int command_id = 2;

constexpr const char* usage_line = "usage: ornaway-invoke COMMAND [ARGS_JSON]\n";

int usage(const char* message) {
  std::cerr << "ornaway-invoke: " << message << "\n" << usage_line;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (argv[1] == std::string("--help") || argv[1] == std::string("-h"))) {
    std::cout << usage_line;
    return 0;
  }
  if (argc < 2 || argc > 3) return usage("expected a command and at most one argument object");
  const std::string command = argv[1];
  const Json arguments = Json::parse(argc == 3 ? argv[2] : "{}", nullptr, false);
  if (arguments.is_discarded() || !arguments.is_object()) {
    return usage("ARGS_JSON must be a JSON object");
  }

  std::mutex mutex;
  std::condition_variable answered;
  std::optional<int> exit_status;

  const auto print = [&](std::string message) {
    const Json parsed = Json::parse(message);
    const std::lock_guard lock(mutex);
    if (parsed.contains("event")) {
      std::cout << "event " << parsed["event"].get<std::string>() << ' '
                << to_compact_text(parsed["payload"]) << std::endl;
      return;
    }
    if (parsed["id"] != command_id) return;
    if (parsed["ok"].get<bool>()) {
      std::cout << "ok " << to_compact_text(parsed["value"]) << std::endl;
      exit_status = 0;
    } else {
      std::cout << "err " << to_compact_text(parsed["error"]) << std::endl;
      exit_status = 1;
    }
    answered.notify_all();
  };

  auto runtime = std::make_unique<ornaway::app::Runtime>();
  ornaway::bridge::Bridge bridge(std::string(ornaway::app::version), print,
                                 [&runtime](auto job) { runtime->run_async(std::move(job)); });
  ornaway::app::register_commands(bridge, *runtime);

  bridge.receive(to_compact_text(Json{{"id", subscription_id},
                                      {"cmd", "plugin:event|listen"},
                                      {"args", {{"event", "pack-progress"}}}}));
  bridge.receive(to_compact_text(Json{{"id", command_id}, {"cmd", command}, {"args", arguments}}));

  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return exit_status.has_value(); });
  }
  runtime.reset();  // lets the job that answered finish before the bridge goes
  return *exit_status;
}
