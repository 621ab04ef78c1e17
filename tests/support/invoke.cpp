#include "support/invoke.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/commands.h"
#include "app/config.h"
#include "app/runtime.h"

namespace ornaway::testing {

using bridge::Json;

Invocation invoke(std::string_view command, const Json& arguments) {
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<Event> events;
  std::optional<bridge::Answer> answer;

  auto runtime = std::make_unique<app::Runtime>();
  bridge::Bridge bridge(
      std::string(app::version),
      [&](std::string message) {
        Json parsed = Json::parse(message);
        const std::lock_guard lock(mutex);
        if (parsed.contains("event")) {
          events.push_back({parsed["event"].get<std::string>(), parsed["payload"]});
        } else if (parsed["id"] == 2) {
          answer = parsed["ok"].get<bool>()
                       ? bridge::Answer(parsed["value"])
                       : bridge::Answer(std::unexpected(parsed["error"].get<std::string>()));
          answered.notify_all();
        }
      },
      [&runtime](auto job) { runtime->run_async(std::move(job)); });
  app::register_commands(bridge, *runtime);

  bridge.receive(bridge::to_compact_text(
      Json{{"id", 1}, {"cmd", "plugin:event|listen"}, {"args", {{"event", "pack-progress"}}}}));
  bridge.receive(
      bridge::to_compact_text(Json{{"id", 2}, {"cmd", std::string(command)}, {"args", arguments}}));

  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return answer.has_value(); });
  }
  runtime.reset();  // lets the job that answered finish before the bridge goes
  return {std::move(events), std::move(*answer)};
}

}  // namespace ornaway::testing
