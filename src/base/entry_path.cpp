#include "base/entry_path.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/livery_reference.h"
#include "base/text_pieces.h"

namespace ornaway {

std::vector<std::string_view> entry_path_components(std::string_view name) {
  auto components = non_empty_pieces(name, "/\\");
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
  if (!components.empty() && is_launcher_file_name(components.front())) {
    return EntryPathDanger::launcher_file;
  }
  return std::nullopt;
}

}  // namespace ornaway
