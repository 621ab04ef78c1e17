#pragma once

// The index that the server publishes beside a pack archive (base/pack_index.h): every file
// entry's path below Liveries, size, digest and place in the archive, read with the launcher's
// own ZIP reader and digest, so that both sides see the same files.

#include <expected>
#include <filesystem>
#include <string>

#include "base/pack_index.h"
#include "file_digest.h"

namespace ornaway::pack_server {

/// The index of `archive`, whose size and digest are `digest`. Fails with the reason when the
/// archive cannot be read to its end, has changed since its digest was taken, or holds files that
/// no index can describe soundly (one path twice, a name that Windows would change): such a pack
/// is still published, without an index.
std::expected<PackIndex, std::string> build_pack_index(const std::filesystem::path& archive,
                                                       const FileDigest& digest);

/// `build_pack_index` written out as the index's text.
std::expected<std::string, std::string> pack_index_text(const std::filesystem::path& archive,
                                                        const FileDigest& digest);

}  // namespace ornaway::pack_server
