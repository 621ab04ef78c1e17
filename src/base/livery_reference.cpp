/*
 * Decides which names may become folders and splits references into such names. Both splitters
 * pass their pieces through is_valid_component, which builds on the two name tests before it; they
 * return views into the caller's text, which must outlive them.
 */
#include "base/livery_reference.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/text_pieces.h"

namespace ornaway {

bool holds_control_character(std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    if (byte == 0xC2 && index + 1 < text.size()) {
      // The byte after C2 decides. A byte from 80 to 9F after another lead byte belongs to an
      // ordinary character, such as C3 89 for É.
      const auto next = static_cast<unsigned char>(text[index + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_launcher_file_name(std::string_view name) {
  return starts_with_ignoring_ascii_case(name, LAUNCHER_FILE_PREFIX) ||
         starts_with_ignoring_ascii_case(name, LAUNCHER_SHORT_NAME_PREFIX);
}

bool is_valid_component(std::string_view name) {
  // An empty name has no such character either, so it is refused here.
  const bool has_plain_character = std::ranges::any_of(
      name, [](char character) { return character != '.' && character != ' '; });
  return has_plain_character && name.find_first_of("/\\:") == std::string_view::npos &&
         !holds_control_character(name) && !is_launcher_file_name(name);
}

std::optional<LiveryReference> split_reference(std::string_view reference) {
  const auto slash = reference.find('/');
  if (slash == std::string_view::npos) return {};
  // A second slash stays in the livery piece, where is_valid_component refuses it: "A/B/C" gives
  // "A" and "B/C".
  const LiveryReference pieces{reference.substr(0, slash), reference.substr(slash + 1)};
  if (!is_valid_component(pieces.aircraft) || !is_valid_component(pieces.livery)) return {};
  return pieces;
}

std::optional<LiveryReference> split_recorded_reference(std::string_view reference) {
  // "A//B/" is accepted here as "A" and "B", though split_reference refuses it.
  const auto pieces = non_empty_pieces(reference, "/");
  if (pieces.size() != 2 || !is_valid_component(pieces[0]) || !is_valid_component(pieces[1])) {
    return {};
  }
  return LiveryReference{pieces[0], pieces[1]};
}

}  // namespace ornaway
