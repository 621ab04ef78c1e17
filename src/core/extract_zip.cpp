#include "core/extract_zip.h"

#include <algorithm>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "base/entry_path.h"
#include "base/result.h"
#include "platform/platform.h"
#include "zip/archive.h"
#include "zip/read_ahead.h"

namespace ornaway::core {

namespace {

using platform::Path;

// Two decoders keep both cores of a small machine busy while this thread writes.
constexpr std::size_t decoding_workers = 2;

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
    const auto components = entry_path_components(raw_name);
    if (components.empty()) continue;
    if (entry_path_danger(components)) {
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
