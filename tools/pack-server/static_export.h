#pragma once

// Writes a publication as a tree of static files that any web server can serve at the
// publication's address, answering the same bytes as the running server:
//   api/manifest, api/launcher/version (when published), api/download/launcher (when published)
//   packs/<id>.zip and packs/<id>.index.json, plus the mark file that tells a later export that the
//   tree is ours.
// The tree is built beside its destination and put in place in one step, so that a web server
// serving the destination never sees half an export. An existing destination is replaced only
// when it is an earlier export.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"

namespace ornaway::pack_server {

/// The file whose presence marks a folder as written by an export.
inline constexpr std::string_view EXPORT_MARK_FILE = ".ornaway-export";

/// One file of the tree, for the report.
struct ExportedFile {
  std::string path;  ///< relative to the tree, with '/'
  std::uintmax_t size = 0;
  std::string
      origin;  ///< what it was made from: "written", "linked to <file>", "copied from <file>"
};

/// Refuses a destination that holds `folder` (an export replaces its destination whole, and
/// `folder` with it) and one that lies inside `folder`, links resolved, before anything is read or
/// written.
std::expected<void, std::string> refuse_overlap(const std::filesystem::path& folder,
                                                const std::filesystem::path& destination);

/// Writes `publication` at `destination`. Archives and the launcher's file are hard-linked when
/// the file system allows it, copied otherwise.
std::expected<std::vector<ExportedFile>, std::string> export_publication(
    const Publication& publication, const std::filesystem::path& destination);

}  // namespace ornaway::pack_server
