#pragma once

// Livery references ("Aircraft/LiveryName") and alias names come from the server; the launcher
// checks them before any path is built from them, so that a path always lands exactly two levels
// below the Liveries folder, and the pack server publishes only what passes the same checks.

#include <optional>
#include <string_view>

namespace ornaway {

/// The two pieces of a livery reference.
struct LiveryReference {
  std::string_view aircraft;
  std::string_view livery;
};

/// The start of the name of every file that the launcher keeps at the top of a Liveries folder
/// (the state file, its temporary file and backups, the lock), in any letter case.
inline constexpr std::string_view LAUNCHER_FILE_PREFIX = ".ornaway";

/// The start of the short name ("ORNAWA~1.JSO") that Windows may give those files.
inline constexpr std::string_view LAUNCHER_SHORT_NAME_PREFIX = "ornawa~";

/// Whether `name` may be one of the launcher's own files, under any letter case or short name.
bool is_launcher_file_name(std::string_view name);

/// A plain folder name that stays where it is put: at least one character other than the dot and
/// the space, none of `/`, `\`, `:` and the control characters, and not a name of the launcher's
/// own files. Windows drops trailing dots and spaces, so a name made of them alone would name the
/// folder above; the system reads a path only up to a NUL, so a name holding one would name
/// another path; an aircraft folder named like the state file would stop every later write of it.
bool is_valid_component(std::string_view name);

/// Whether `text` holds a control character: U+0000 to U+001F, U+007F or U+0080 to U+009F.
bool holds_control_character(std::string_view text);

/// The pieces of a reference with exactly one `/` and two valid components; nothing otherwise.
std::optional<LiveryReference> split_reference(std::string_view reference);

/// The pieces of a recorded reference, read leniently: split at every `/`, empty pieces dropped;
/// exactly two valid components must remain.
std::optional<LiveryReference> split_recorded_reference(std::string_view reference);

}  // namespace ornaway
