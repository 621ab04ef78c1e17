#include "core/extract_zip.h"

#include <algorithm>
#include <ranges>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "core/install_state.h"
#include "core/livery_reference.h"
#include "platform/platform.h"
#include "zip/archive.h"
#include "zip/read_ahead.h"

namespace ornaway::core {

namespace {

using platform::Path;

// Two decoders keep both cores of a small machine busy while this thread writes.
constexpr std::size_t decoding_workers = 2;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// The pieces of `raw_name` between `/` separators, empty ones left out, without one leading
// "Liveries" folder: packs may hold their livery folders at the top or inside that folder.
std::vector<std::string_view> kept_components(std::string_view raw_name) {
  std::vector<std::string_view> components;
  for (const auto piece : std::views::split(raw_name, '/')) {
    if (!piece.empty()) components.emplace_back(piece.begin(), piece.end());
  }
  if (!components.empty() && equals_ignoring_ascii_case(components.front(), "liveries")) {
    components.erase(components.begin());
  }
  return components;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// A ".." component or a ':' (a drive or an alternate data stream on Windows) could reach
// outside the Liveries folder; a control character, a NUL above all, would make the system act
// on another path than the one checked. At the top of the folder, the launcher's own files (its
// state file among them, under any letter case, or under the short name Windows may give it) are
// not the archive's to write.
bool is_dangerous(const std::vector<std::string_view>& components) {
  const bool leaves_or_cuts = std::ranges::any_of(components, [](std::string_view component) {
    return component == ".." || component.find(':') != std::string_view::npos ||
           holds_control_character(component);
  });
  return leaves_or_cuts ||
         starts_with_ignoring_ascii_case(components.front(), LAUNCHER_FILE_PREFIX) ||
         starts_with_ignoring_ascii_case(components.front(), "ornawa~");
}

std::string link_refused_text(const Path& path) {
  return "Lien refusé dans le dossier Liveries : " + platform::to_utf8(path);
}

// Creates the folders of `components` below `liveries_dir`, one level at a time. The aircraft
// folder, the first, may be a link (a player who moved an aircraft's liveries to another disk);
// a link further down would lead out of the livery folder into another one, and is refused.
// `checked` remembers the folders already found sound during this extraction.
Result<void> create_folders(const Path& liveries_dir, std::span<const std::string_view> components,
                            std::set<Path>& checked) {
  Path folder = liveries_dir;
  for (std::size_t depth = 0; depth < components.size(); ++depth) {
    folder /= platform::from_utf8(components[depth]);
    if (checked.contains(folder)) continue;
    switch (platform::file_kind(folder, platform::Links::do_not_follow)) {
      case platform::FileKind::directory:
        break;
      case platform::FileKind::link:
        if (depth > 0 ||
            platform::file_kind(folder, platform::Links::follow) != platform::FileKind::directory) {
          return std::unexpected(link_refused_text(folder));
        }
        break;
      default:
        if (auto created = platform::create_directories(folder); !created) return created;
        // A link made in between is caught here rather than written through.
        if (platform::file_kind(folder, platform::Links::do_not_follow) !=
            platform::FileKind::directory) {
          return std::unexpected(link_refused_text(folder));
        }
    }
    checked.insert(folder);
  }
  return {};
}

Result<void> copy_entry(zip::ReadAhead& entries, const Path& destination) {
  if (platform::file_kind(destination, platform::Links::do_not_follow) ==
      platform::FileKind::link) {
    return std::unexpected(link_refused_text(destination));
  }
  auto file = platform::File::create(destination);
  if (!file) {
    return std::unexpected(platform::to_utf8(destination) + " : " + file.error());
  }
  while (true) {
    auto bytes = entries.read();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) break;
    if (auto written = file->write_all(*bytes); !written) return written;
  }
  return file->close();
}

}  // namespace

std::expected<void, std::string> extract_zip(const std::filesystem::path& archive_path,
                                             const std::filesystem::path& liveries_dir) {
  auto file = platform::File::open_for_reading(archive_path);
  if (!file) return std::unexpected(file.error());
  auto archive = zip::Archive::open(std::move(*file));
  if (!archive) return std::unexpected("Zip invalide : " + archive.error());

  // Entries are decoded ahead on the workers, but every check, folder and file below is made
  // here, one entry after the other: a failure leaves what it would leave without them.
  zip::ReadAhead entries(*archive, decoding_workers);
  std::set<Path> checked_folders;
  while (entries.has_next()) {
    auto entry = entries.next();
    if (!entry) return std::unexpected(entry.error());
    std::string raw_name = std::move(entry->name);
    std::ranges::replace(raw_name, '\\', '/');
    const auto components = kept_components(raw_name);
    if (components.empty()) continue;
    if (is_dangerous(components)) {
      return std::unexpected("Chemin dangereux dans l'archive : " + raw_name);
    }
    Path destination = liveries_dir;
    for (const std::string_view component : components) {
      destination /= platform::from_utf8(component);
    }

    const std::span<const std::string_view> folders(components);
    if (entry->is_directory) {
      if (auto created = create_folders(liveries_dir, folders, checked_folders); !created) {
        return created;
      }
      continue;
    }
    if (auto created =
            create_folders(liveries_dir, folders.first(folders.size() - 1), checked_folders);
        !created) {
      return created;
    }
    if (auto copied = copy_entry(entries, destination); !copied) {
      return copied;
    }
  }
  return {};
}

}  // namespace ornaway::core
