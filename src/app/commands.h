#pragma once

#include "app/runtime.h"
#include "bridge/bridge.h"

namespace ornaway::app {

/// Registers the launcher's commands with the bridge, in the launcher's order.
void register_commands(bridge::Bridge& bridge, Runtime& runtime);

}  // namespace ornaway::app
