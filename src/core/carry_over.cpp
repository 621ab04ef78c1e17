/*
 * Walks an old folder tree and brings into the new one whatever names it lacks, as hard links
 * where possible and as copies otherwise. Where both hold a file, the new one stays. The first
 * failure ends the walk and leaves in place what was already carried. Folders made on the way are
 * noted, so that a last pass can remove those that ended up empty.
 */
#include "core/carry_over.h"

#include <utility>
#include <vector>

#include "core/file_copy.h"

namespace ornaway::core {

namespace {

using platform::FileKind;
using platform::Links;
using platform::Path;

std::string link_refused_text(const Path& path) {
  return "Lien refusé dans le dossier Liveries : " + platform::to_utf8(path);
}

Result<void> carry_entry(const Path& from, const Path& to, FileKind kind) {
  // A hard link needs no bytes copied. When it cannot be made, a plain file is copied instead;
  // anything else has no such fallback and is refused.
  if (platform::create_hard_link(from, to)) return {};
  if (kind == FileKind::file) return copy_file_contents(from, to);
  return std::unexpected(link_refused_text(from));
}

}  // namespace

Result<void> carry_over(const Path& old_folder, const Path& new_folder,
                        const std::set<std::string>& left_behind) {
  // Walked without recursion: a folder pair at a time, with its path below `old_folder`.
  struct Pending {
    Path from;
    Path to;
    std::string below;
  };
  std::vector<Pending> pending{{old_folder, new_folder, ""}};
  // Folders made here, in the order made: one that only held files left behind goes again.
  std::vector<std::pair<Path, Path>> made;
  while (!pending.empty()) {
    // Moved out before the pop, because the folders pushed below may reallocate the vector.
    auto [from_folder, to_folder, below] = std::move(pending.back());
    pending.pop_back();
    auto entries = platform::list_directory(from_folder);
    if (!entries) return std::unexpected(platform::to_utf8(from_folder) + " : " + entries.error());
    for (const auto& entry : *entries) {
      const Path to = to_folder / platform::from_utf8(entry.name);
      // The form in which `left_behind` must name files: `b.dds` in `F-16C/Viper` is looked up as
      // `F-16C/Viper/b.dds`.
      const std::string path = below.empty() ? entry.name : below + "/" + entry.name;
      // A link is judged as itself, not as its target, so the walk does not descend through a link
      // to a folder.
      const FileKind old_kind = platform::file_kind(entry.path, Links::do_not_follow);
      const FileKind new_kind = platform::file_kind(to, Links::do_not_follow);
      if (new_kind == FileKind::none) {
        if (old_kind == FileKind::directory) {
          if (auto created = platform::create_directories(to); !created) {
            return std::unexpected(platform::to_utf8(to) + " : " + created.error());
          }
          pending.push_back({entry.path, to, path});
          made.emplace_back(entry.path, to);
        } else if (old_kind == FileKind::file && left_behind.contains(path)) {
          continue;
        } else if (old_kind != FileKind::none) {
          if (auto carried = carry_entry(entry.path, to, old_kind); !carried) return carried;
        }
        continue;
      }
      // The new version has this name: its own content wins, as unpacking over the old folder
      // would have it, unless the two cannot be reconciled.
      if (old_kind == FileKind::link) return std::unexpected(link_refused_text(entry.path));
      // Two folders are merged by walking them as well. Two files match none of these branches,
      // which leaves the new one untouched.
      if (old_kind == FileKind::directory && new_kind == FileKind::directory) {
        pending.push_back({entry.path, to, path});
      } else if (old_kind == FileKind::directory) {
        return std::unexpected("Un dossier se trouve à la place d'un fichier de l'archive : " +
                               platform::to_utf8(entry.path));
      } else if (new_kind == FileKind::directory) {
        return std::unexpected("Un fichier se trouve à la place d'un dossier de l'archive : " +
                               platform::to_utf8(entry.path));
      }
    }
  }
  if (!left_behind.empty()) {
    // Last made goes first: a folder is made before those inside it, so a parent is looked at once
    // its emptied subfolders are gone and can then go too.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
      const auto now = platform::list_directory(folder->second);
      const auto before = platform::list_directory(folder->first);
      // A folder that was already empty in the old tree is kept; one is removed if the old one
      // held something and nothing of it came over.
      if (now && now->empty() && before && !before->empty()) {
        (void)platform::remove_empty_directory(folder->second);
      }
    }
  }
  return {};
}

}  // namespace ornaway::core
