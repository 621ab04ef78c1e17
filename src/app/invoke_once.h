#pragma once

// One command through a bridge that holds the launcher's commands, exactly as the page sends it:
// subscribed to "pack-progress" first, then one invocation, then the wait for its answer. Shared
// by ornaway-invoke and the tests.

#include <functional>
#include <string_view>

#include "bridge/bridge.h"

namespace ornaway::app {

/// Receives each event as the bridge sends it, from whatever thread sends it, in order.
using EventSink = std::function<void(std::string_view name, const bridge::Json& payload)>;

/// Runs `command` with `arguments` and answers its one answer once every job it started is done.
bridge::Answer invoke_once(std::string_view command, const bridge::Json& arguments,
                           const EventSink& on_event);

}  // namespace ornaway::app
