/*
 * Runs a command through app::invoke_once, collecting the events it reports in a list that is
 * returned together with the answer.
 */
#include "support/invoke.h"

#include "app/invoke_once.h"

namespace ornaway::testing {

Invocation invoke(std::string_view command, const bridge::Json& arguments) {
  std::vector<Event> events;
  auto answer =
      app::invoke_once(command, arguments, [&](std::string_view name, const bridge::Json& payload) {
        events.push_back({std::string(name), payload});
      });
  return {std::move(events), std::move(answer)};
}

}  // namespace ornaway::testing
