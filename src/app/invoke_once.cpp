/*
 * Makes a synchronous call out of the bridge's asynchronous messages. The calling thread
 * subscribes to progress, sends the command and sleeps on a condition variable, while the bridge's
 * send callback, on whatever thread it runs, passes events to the sink and stores the command's
 * answer. One mutex guards that answer and also keeps the sink's calls from overlapping.
 */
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

// The ids must differ: the callback drops the subscription's answer and keeps only the command's.
constexpr int subscription_id = 1;
constexpr int command_id = 2;

}  // namespace

std::expected<std::string, std::string> invoke_once_as_text(std::string_view command,
                                                            const Json& arguments,
                                                            const EventSink& on_event) {
  // Declared before the runtime and the bridge so that they outlive both, whose callbacks use
  // them.
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::expected<std::string, std::string>> answer;

  auto runtime = std::make_unique<Runtime>();
  bridge::Bridge bridge(
      std::string(version),
      [&](std::string message) {
        auto read = bridge::Bridge::read_answer(message);
        // Held during on_event too, so a sink that makes the bridge send from the same thread
        // would lock this mutex twice.
        const std::lock_guard lock(mutex);
        if (!read) {
          const Json event = Json::parse(message);
          on_event(event["event"].get<std::string>(), event["payload"]);
        } else if (read->id == command_id) {
          if (read->value) {
            // The value's text is cut out of the message where it stands (it may be tens of
            // megabytes).
            const std::size_t offset =
                static_cast<std::size_t>(read->value->data() - message.data());
            const std::size_t length = read->value->size();
            // With offset 10 and length 4 in a 15-byte message, the erase leaves 5 bytes and the
            // resize drops the last.
            message.erase(0, offset);
            message.resize(length);
            answer.emplace(std::move(message));
          } else {
            answer.emplace(std::unexpected(std::move(read->value.error())));
          }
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
    // The answer may have arrived before this point; the predicate is tested before sleeping, so
    // that notification is not missed.
    answered.wait(lock, [&] { return answer.has_value(); });
  }
  runtime.reset();  // lets the job that answered finish before the bridge goes
  return std::move(*answer);
}

bridge::Answer invoke_once(std::string_view command, const Json& arguments,
                           const EventSink& on_event) {
  auto answer = invoke_once_as_text(command, arguments, on_event);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return Json::parse(*answer);
}

}  // namespace ornaway::app
