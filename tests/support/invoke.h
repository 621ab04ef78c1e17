#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge.h"

namespace ornaway::testing {

struct Event {
  std::string name;
  bridge::Json payload;
};

struct Invocation {
  std::vector<Event> events;  ///< every event sent while the command ran, in order
  bridge::Answer answer;
};

/// Runs one command through a real bridge holding the launcher's commands, exactly as the page
/// would (subscribed to "pack-progress"), and waits for its one answer.
Invocation invoke(std::string_view command, const bridge::Json& arguments = bridge::Json::object());

}  // namespace ornaway::testing
