#include "pack_checks.h"

#include <algorithm>
#include <ranges>
#include <set>
#include <vector>

namespace ornaway::pack_server {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The path pieces an entry name stands for below the Liveries folder: separators of either
// kind, empty pieces dropped, and one leading "Liveries" folder dropped.
std::vector<std::string> components_below_liveries(std::string_view name) {
  std::vector<std::string> components;
  std::string piece;
  for (const char c : name) {
    if (c == '/' || c == '\\') {
      if (!piece.empty()) components.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) components.push_back(std::move(piece));
  if (!components.empty() && equals_ignoring_ascii_case(components.front(), "liveries")) {
    components.erase(components.begin());
  }
  return components;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string printable(std::string_view name) {
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr char digits[] = "0123456789abcdef";
      text += "\\x";
      text += digits[byte >> 4];
      text += digits[byte & 0xF];
    } else {
      text += c;
    }
  }
  return text;
}

bool holds_control_character(std::string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    if (byte == 0xC2 && index + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[index + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_plain_folder_name(std::string_view name) {
  return name.find_first_not_of(". ") != std::string_view::npos &&
         name.find_first_of("/\\:") == std::string_view::npos && !holds_control_character(name);
}

bool is_livery_reference(std::string_view reference) {
  const auto slash = reference.find('/');
  return slash != std::string_view::npos && is_plain_folder_name(reference.substr(0, slash)) &&
         is_plain_folder_name(reference.substr(slash + 1));
}

std::optional<std::string> entry_name_problem(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
    return "entry \"" + std::string(name) + "\" is an absolute path";
  }
  if (name.find(':') != std::string_view::npos) {
    return "entry \"" + std::string(name) + "\" holds a ':'";
  }
  if (holds_control_character(name)) {
    return "entry \"" + printable(name) + "\" holds a control character";
  }
  const auto components = components_below_liveries(name);
  if (std::ranges::find(components, "..") != components.end()) {
    return "entry \"" + std::string(name) + "\" has a '..' component";
  }
  // The launcher keeps its state file, its backups and its lock at the top of the folder, under
  // names that start with ".ornaway" (Windows may also give them a short name "ORNAWA~N").
  if (!components.empty() && (starts_with_ignoring_ascii_case(components.front(), ".ornaway") ||
                              starts_with_ignoring_ascii_case(components.front(), "ornawa~"))) {
    return "entry \"" + std::string(name) + "\" would overwrite the launcher's own files";
  }
  return std::nullopt;
}

std::optional<std::string> pack_archive_problem(std::span<const ArchiveEntry> entries,
                                                std::span<const std::string> liveries) {
  std::set<std::string, std::less<>> folders;
  for (const ArchiveEntry& entry : entries) {
    if (auto problem = entry_name_problem(entry.name)) return problem;
    const auto components = components_below_liveries(entry.name);
    // A file two levels down sits directly in an aircraft folder, not in a livery folder.
    if (components.size() >= (entry.is_folder ? 2u : 3u)) {
      folders.insert(components[0] + '/' + components[1]);
    }
  }
  for (const std::string& reference : liveries) {
    if (!is_livery_reference(reference)) {
      return "livery \"" + printable(reference) + "\" is not of the form Aircraft/LiveryName";
    }
    if (!folders.contains(reference)) {
      return "livery \"" + reference + "\" names no folder of the archive";
    }
  }
  return std::nullopt;
}

}  // namespace ornaway::pack_server
