#include "app/invoke_once.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/config.h"
#include "app/runtime.h"

namespace ornaway::app {

namespace {

using bridge::Json;

constexpr int subscription_id = 1;
constexpr int command_id = 2;

}  // namespace

bridge::Answer invoke_once(std::string_view command, const Json& arguments,
                           const EventSink& on_event) {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<bridge::Answer> answer;

  auto runtime = std::make_unique<Runtime>();
  bridge::Bridge bridge(
      std::string(version),
      [&](std::string message) {
        const Json parsed = Json::parse(message);
        const std::lock_guard lock(mutex);
        if (parsed.contains("event")) {
          on_event(parsed["event"].get<std::string>(), parsed["payload"]);
        } else if (parsed["id"] == command_id) {
          answer = parsed["ok"].get<bool>()
                       ? bridge::Answer(parsed["value"])
                       : bridge::Answer(std::unexpected(parsed["error"].get<std::string>()));
          answered.notify_all();
        }
      },
      [&runtime](auto job) { runtime->run_async(std::move(job)); });
  register_commands(bridge, *runtime);

  bridge.receive(bridge::to_compact_text(Json{{"id", subscription_id},
                                              {"cmd", "plugin:event|listen"},
                                              {"args", {{"event", "pack-progress"}}}}));
  bridge.receive(bridge::to_compact_text(
      Json{{"id", command_id}, {"cmd", std::string(command)}, {"args", arguments}}));
  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return answer.has_value(); });
  }
  runtime.reset();  // lets the job that answered finish before the bridge goes
  return std::move(*answer);
}

}  // namespace ornaway::app
