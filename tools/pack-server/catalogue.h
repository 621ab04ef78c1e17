#pragma once

// The published folder's catalogue ("catalogue.json") turned into what the server answers: the
// manifest with each archive's size, digest and address, the archives by pack id and the
// launcher's version and setup file. A pack that fails a check is left out with the reason, and
// so is a file that a link leads to from outside the folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_digest.h"

namespace ornaway::pack_server {

inline constexpr std::string_view CATALOGUE_FILE = "catalogue.json";

// The bytes of each answer are built here once, so that the running server and the static
// export publish the same text.
struct Publication {
  std::string manifest;  ///< the JSON text of /api/manifest
  std::map<std::int64_t, std::filesystem::path> archives;
  std::map<std::int64_t, std::string> indexes;  ///< the text of each pack's index, when it has one
  std::optional<std::string> launcher_version_answer;  ///< the JSON text of /api/launcher/version
  std::optional<std::filesystem::path> launcher_file;  ///< links resolved: what is served
  std::filesystem::path launcher_named;                ///< the setup file as the catalogue names it
  std::vector<std::string> problems;  ///< one line per pack left out or published without index
  std::vector<std::filesystem::path> sources;  ///< every file it was built from
};

using DigestFunction =
    std::function<std::expected<FileDigest, std::string>(const std::filesystem::path&)>;
/// The text of an archive's index, or why it has none.
using IndexFunction = std::function<std::expected<std::string, std::string>(
    const std::filesystem::path&, const FileDigest&)>;

/// Builds the publication of `folder`; each archive's address is `base_url` + "/packs/<id>.zip"
/// and its index's `base_url` + "/packs/<id>.index.json", which the pack's manifest entry gives
/// with the index's digest and size. A pack whose archive can have no index is published without
/// one. Fails when the catalogue itself cannot be read or does not have the catalogue's shape.
std::expected<Publication, std::string> build_publication(const std::filesystem::path& folder,
                                                          std::string_view base_url,
                                                          const DigestFunction& digest,
                                                          const IndexFunction& index_of = {});

/// The path of a pack archive's address, "/packs/<id>.zip".
std::string archive_path(std::int64_t id);

/// The path of a pack index's address, "/packs/<id>.index.json".
std::string index_path(std::int64_t id);

/// The name under which a browser saves the launcher's setup file: its own file name, with the
/// characters that a Content-Disposition header cannot hold replaced by '_'.
std::string launcher_download_name(const std::filesystem::path& launcher_file);

}  // namespace ornaway::pack_server
