/*
 * Decides whether a pack's archive can be published, returning the first problem found as a
 * sentence to report, or nothing. The archive check makes three passes: it judges each entry name
 * and gathers the livery folders the entries imply, then looks up each livery reference among
 * those folders, then holds the entries against the references. Splitting names and judging their
 * pieces is left to the shared functions in base.
 */
#include "pack_checks.h"

#include <set>

#include "base/entry_path.h"
#include "base/livery_reference.h"

namespace ornaway::pack_server {

std::string printable(std::string_view name) {
  std::string text;
  for (const char c : name) {
    // Compared as unsigned, so that the bytes of UTF-8 text from 0x80 up are not taken for
    // negative numbers below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr char digits[] = "0123456789abcdef";
      // A line feed, 0x0A, becomes \x0a: the high half gives '0' and the low half, 10, gives 'a'.
      text += "\\x";
      text += digits[byte >> 4];
      text += digits[byte & 0xF];
    } else {
      text += c;
    }
  }
  return text;
}

std::optional<std::string> entry_name_problem(std::string_view name) {
  // The launcher reads a leading separator as nothing; a publisher's archive should not hold one.
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
    return "entry \"" + std::string(name) + "\" is an absolute path";
  }
  const auto components = entry_path_components(name);
  const auto danger = entry_path_danger(components);
  if (!danger) return std::nullopt;
  switch (*danger) {
    case EntryPathDanger::colon:
      return "entry \"" + std::string(name) + "\" holds a ':'";
    case EntryPathDanger::control_character:
      return "entry \"" + printable(name) + "\" holds a control character";
    case EntryPathDanger::parent_folder:
      return "entry \"" + std::string(name) + "\" has a '..' component";
    case EntryPathDanger::launcher_file:
      return "entry \"" + std::string(name) + "\" would overwrite the launcher's own files";
  }
  return std::nullopt;
}

std::optional<std::string> pack_archive_problem(std::span<const ArchiveEntry> entries,
                                                std::span<const std::string> liveries) {
  std::set<std::string, std::less<>> folders;
  for (const ArchiveEntry& entry : entries) {
    if (auto problem = entry_name_problem(entry.name)) return problem;
    const auto components = entry_path_components(entry.name);
    // A file two levels down sits directly in an aircraft folder, not in a livery folder.
    if (components.size() >= (entry.is_folder ? 2u : 3u)) {
      // The file A/Red/body.dds has three pieces and records A/Red, so a livery folder needs no
      // entry of its own.
      folders.insert(std::string(components[0]) + '/' + std::string(components[1]));
    }
  }
  for (const std::string& reference : liveries) {
    if (!split_reference(reference)) {
      // The reference is refused either way; this only chooses the message.
      const auto slash = reference.find('/');
      if (is_launcher_file_name(reference) ||
          (slash != std::string::npos && is_launcher_file_name(reference.substr(slash + 1)))) {
        return "livery \"" + printable(reference) + "\" takes the name of the launcher's own files";
      }
      return "livery \"" + printable(reference) + "\" is not of the form Aircraft/LiveryName";
    }
    // The match is exact, so a reference that differs in case from the folder is refused.
    if (!folders.contains(reference)) {
      return "livery \"" + reference + "\" names no folder of the archive";
    }
  }
  // The launcher passes over a name with nothing left, and refuses an archive with an entry
  // outside the pack's livery folders.
  for (const ArchiveEntry& entry : entries) {
    const auto components = entry_path_components(entry.name);
    if (!components.empty() && !lies_within_liveries(components, entry.is_folder, liveries)) {
      return "entry \"" + printable(entry.name) + "\" lies outside the pack's livery folders";
    }
  }
  return std::nullopt;
}

}  // namespace ornaway::pack_server
