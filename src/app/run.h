#pragma once

namespace ornaway::app {

/// Builds and runs the launcher: registers the commands, opens the main window on the packaged
/// page and runs its event loop. Never returns: the process ends with status 0 when the window
/// is closed, without waiting for running tasks, and with status 101 when start-up fails, after
/// writing "erreur au lancement de Ornaway: <description>" to the standard error stream. When
/// the launcher already runs in the desktop session, its window comes to the front instead and
/// this process ends with status 0 without opening one.
[[noreturn]] void run();

}  // namespace ornaway::app
