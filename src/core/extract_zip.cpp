/*
 * Unpacks zip entries below a root folder, taking them one at a time from a reader that decodes
 * ahead. Each entry's name is split and checked first, then its folders are created or verified
 * level by level, and only then are its bytes copied to the file. The writer remembers the folders
 * it has verified, so one writer serves all entries of a run. The first error ends the run and is
 * returned; what was written before it is not undone here.
 */
#include "core/extract_zip.h"

#include <algorithm>
#include <span>

#include "base/entry_path.h"
#include "core/pack_download.h"

namespace ornaway::core {

namespace {

using platform::Path;

std::string link_refused_text(const Path& path) {
  return "Lien refusé dans le dossier Liveries : " + platform::to_utf8(path);
}

// Copies the current entry of `entries` block by block until an empty block marks its end. The
// cancel flag is read before each block, so a large file can be stopped part way.
Result<void> copy_entry(zip::ReadAhead& entries, const Path& destination,
                        const std::atomic<bool>* cancel) {
  // Looked at without following, because the name itself must not be a link: writing through one
  // would change a file elsewhere.
  if (platform::file_kind(destination, platform::Links::do_not_follow) ==
      platform::FileKind::link) {
    return std::unexpected(link_refused_text(destination));
  }
  auto file = platform::File::create(destination);
  if (!file) {
    return std::unexpected(platform::to_utf8(destination) + " : " + file.error());
  }
  while (true) {
    if (cancel && cancel->load()) return std::unexpected(std::string(CANCELLED_TEXT));
    auto bytes = entries.read();
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->empty()) break;
    if (auto written = file->write_all(*bytes); !written) return written;
  }
  // Closing can fail too, so its result becomes that of the copy.
  return file->close();
}

}  // namespace

// Turns an entry name into path pieces. A name that leaves no piece gives an empty list, which is
// a success that `write` skips, not an error.
Result<std::vector<std::string>> checked_entry_path(std::string_view name, bool is_folder,
                                                    const ExtractionTarget& target) {
  std::string raw_name(name);
  // Must come before the split, so that `a\..\b` is judged by the same pieces as `a/../b`.
  std::ranges::replace(raw_name, '\\', '/');
  const auto components = entry_path_components(raw_name);
  if (components.empty()) return {};
  if (entry_path_danger(components)) {
    return std::unexpected(std::string(DANGEROUS_ENTRY_TEXT) + raw_name);
  }
  if (target.liveries && !lies_within_liveries(components, is_folder, *target.liveries)) {
    return std::unexpected(std::string(ENTRY_OUTSIDE_PACK_TEXT) + raw_name);
  }
  return std::vector<std::string>(components.begin(), components.end());
}

// Creates the folders of `components` below `root`, one level at a time. The first may be a link
// only below the Liveries folder itself (see ExtractionTarget); a link further down would lead out
// of the livery folder into another one, and is refused.
Result<void> EntryWriter::create_folders(const Path& root,
                                         std::span<const std::string> components) {
  Path folder = root;
  for (std::size_t depth = 0; depth < components.size(); ++depth) {
    folder /= platform::from_utf8(components[depth]);
    // Entries often share folders: after `a/b/x`, the entry `a/b/y` finds both `a` and `a/b` here
    // and asks the file system nothing more about them.
    if (m_checked_folders.contains(folder)) continue;
    switch (platform::file_kind(folder, platform::Links::do_not_follow)) {
      case platform::FileKind::directory:
        break;
      case platform::FileKind::link:
        // Even at the first level, a link is accepted only if it leads to an existing folder; a
        // dangling one is refused.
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
    // Reached only once the folder has passed, so a refused one is never remembered.
    m_checked_folders.insert(folder);
  }
  return {};
}

Result<void> EntryWriter::write(const zip::EntryHeading& heading, zip::ReadAhead& entries) {
  if (m_target.cancel && m_target.cancel->load()) {
    return std::unexpected(std::string(CANCELLED_TEXT));
  }
  auto components = checked_entry_path(heading.name, heading.is_directory, m_target);
  if (!components) return std::unexpected(components.error());
  if (components->empty()) return {};
  // The root is chosen by the entry's first piece, which stays part of the path below that root.
  const Path root = m_target.root(components->front());
  const std::span<const std::string> folders(*components);
  if (heading.is_directory) return create_folders(root, folders);
  // The last piece is the file's own name: `a/b/c` creates `a` and `a/b`, while a lone `c` creates
  // nothing.
  if (auto created = create_folders(root, folders.first(folders.size() - 1)); !created) {
    return created;
  }
  Path destination = root;
  for (const std::string& component : *components) destination /= platform::from_utf8(component);
  return copy_entry(entries, destination, m_target.cancel);
}

// `write` reads an entry's bytes from the same reader that gave its heading, so it has to run
// before `next` is called again.
Result<void> extract_entries(zip::Archive& archive, std::vector<std::size_t> indices,
                             EntryWriter& writer) {
  // Entries are decoded ahead on the workers, but every check, folder and file is made here, one
  // entry after the other: a failure leaves what it would leave without them.
  zip::ReadAhead entries(archive, DECODING_WORKERS, std::move(indices));
  while (entries.has_next()) {
    auto entry = entries.next();
    if (!entry) return std::unexpected(entry.error());
    if (auto written = writer.write(*entry, entries); !written) return written;
  }
  return {};
}

std::expected<void, std::string> extract_zip(const std::filesystem::path& archive_path,
                                             const std::filesystem::path& liveries_dir) {
  auto file = platform::File::open_for_reading(archive_path);
  if (!file) return std::unexpected(file.error());
  auto archive = zip::Archive::open(std::move(*file));
  if (!archive) return std::unexpected("Zip invalide : " + archive.error());
  // Every entry goes below the same folder, and with `liveries` unset only the check for dangerous
  // paths applies to names. The root function refers to `liveries_dir`, which outlives the writer.
  EntryWriter writer(
      {.root = [&](std::string_view) { return liveries_dir; }, .liveries = {}, .cancel = nullptr});
  std::vector<std::size_t> every(archive->entry_count());
  for (std::size_t index = 0; index < every.size(); ++index) every[index] = index;
  return extract_entries(*archive, std::move(every), writer);
}

}  // namespace ornaway::core
