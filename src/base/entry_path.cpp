/*
 * Cuts an archive entry's name into pieces, then judges the pieces: first for forms that are
 * dangerous anywhere, then against the pack's own liveries. Both judges take the pieces as split
 * here, and these are views, so the entry name must outlive them.
 */
#include "base/entry_path.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/livery_reference.h"
#include "base/text_pieces.h"

namespace ornaway {

std::vector<std::string_view> entry_path_components(std::string_view name) {
  auto components = non_empty_pieces(name, "/\\");
  // At most one piece goes: "Liveries/liveries/x" leaves "liveries" and "x".
  if (!components.empty() && equal_ignoring_ascii_case(components.front(), "liveries")) {
    components.erase(components.begin());
  }
  return components;
}

std::optional<EntryPathDanger> entry_path_danger(std::span<const std::string_view> components) {
  const auto any_component = [&](auto predicate) {
    return std::ranges::any_of(components, predicate);
  };
  if (any_component(
          [](std::string_view piece) { return piece.find(':') != std::string_view::npos; })) {
    return EntryPathDanger::colon;
  }
  if (any_component([](std::string_view piece) { return holds_control_character(piece); })) {
    return EntryPathDanger::control_character;
  }
  if (any_component([](std::string_view piece) { return piece == ".."; })) {
    return EntryPathDanger::parent_folder;
  }
  // Only the first piece is tested, since the launcher's files lie at the top of the folder.
  if (!components.empty() && is_launcher_file_name(components.front())) {
    return EntryPathDanger::launcher_file;
  }
  return std::nullopt;
}

bool lies_within_liveries(std::span<const std::string_view> components, bool is_folder,
                          std::span<const std::string> liveries) {
  if (components.empty()) return false;
  return std::ranges::any_of(liveries, [&](const std::string& reference) {
    const auto pieces = split_reference(reference);
    // A reference that does not split matches nothing. With "A320/Blue", the folder "A320" and the
    // file "A320/Blue/a.png" pass, while a file "A320/Blue" is refused below.
    if (!pieces || components[0] != pieces->aircraft) return false;
    // A file goes inside a livery folder, never in the place of one or of an aircraft folder.
    if (components.size() < 3 && !is_folder) return false;
    // The size test comes first so that components[1] is not read when there is one piece.
    return components.size() == 1 || components[1] == pieces->livery;
  });
}

}  // namespace ornaway
