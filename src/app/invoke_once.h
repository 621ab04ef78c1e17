#pragma once

// One command through a bridge that holds the launcher's commands, exactly as the page sends it:
// subscribed to "pack-progress" first, then one invocation, then the wait for its answer. Shared
// by ornaway-invoke and the tests.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/bridge.h"

namespace ornaway::app {

/// Receives each event as the bridge sends it, from whatever thread sends it, in order.
using EventSink = std::function<void(std::string_view name, const bridge::Json& payload)>;

/// Runs `command` with `arguments` and answers its one answer once every job it started is done.
bridge::Answer invoke_once(std::string_view command, const bridge::Json& arguments,
                           const EventSink& on_event);

/// The same, with the answer's value left as the compact JSON text that the page would receive:
/// for a caller that only prints it, a large answer is not parsed again.
std::expected<std::string, std::string> invoke_once_as_text(std::string_view command,
                                                            const bridge::Json& arguments,
                                                            const EventSink& on_event);

}  // namespace ornaway::app
