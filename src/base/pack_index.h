#pragma once

// A pack index: what a pack archive holds, file by file, published beside the archive so that
// the launcher can fetch only the entries that changed and check every file it writes. The pack
// server writes it and the launcher reads it, with these two functions alone.
//
// The text is JSON, members in this order (one file a line, for people who read it):
//   {"format":"ornaway-pack-index","version":1,
//    "archive":{"size":N,"sha256":"<hex>","directory_offset":N},
//    "files":[
//   {"path":"F-16C/Viper/b.dds","size":N,"sha256":"<hex>","header_offset":N,"data_offset":N,
//    "compressed_size":N},
//   ...]}
// The index comes from outside: the reader refuses anything but exactly this shape and values
// that hold together (see `pack_index_problem`), and never holds more than the index itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ornaway {

inline constexpr std::string_view PACK_INDEX_FORMAT = "ornaway-pack-index";
inline constexpr std::uint64_t PACK_INDEX_VERSION = 1;

/// The longest index text read: a pack of a hundred thousand files fits in a quarter of it.
inline constexpr std::uint64_t MAX_PACK_INDEX_BYTES = 64 * 1024 * 1024;

/// One file of the archive: an entry that is not a folder.
struct PackIndexFile {
  /// Where it lands below the Liveries folder: its entry name's pieces joined by `/`, without a
  /// leading "Liveries" folder.
  std::string path;
  std::uint64_t size = 0;             ///< of its contents
  std::string sha256;                 ///< of its contents, 64 lower-case hexadecimal digits
  std::uint64_t header_offset = 0;    ///< of its local header in the archive
  std::uint64_t data_offset = 0;      ///< of its compressed data, after that header
  std::uint64_t compressed_size = 0;  ///< of its data

  /// The end of its bytes in the archive: its data's end.
  std::uint64_t end() const { return data_offset + compressed_size; }

  bool operator==(const PackIndexFile&) const = default;
};

struct PackIndex {
  std::uint64_t archive_size = 0;
  std::string archive_sha256;  ///< 64 lower-case hexadecimal digits
  /// Where the central directory starts; it, the end records and any comment fill the rest.
  std::uint64_t directory_offset = 0;
  /// In the order of their offsets, their bytes apart.
  std::vector<PackIndexFile> files;

  bool operator==(const PackIndex&) const = default;
};

/// Why `path` cannot stand in an index, or nothing when it can: it must be written exactly as the
/// launcher names the file (pieces joined by single `/`, no "Liveries" piece first), and name the
/// same file on every system (each piece a plain folder name, not ending with a dot or a space,
/// which Windows drops; nothing the launcher refuses to write).
std::optional<std::string> pack_index_path_problem(std::string_view path);

/// Why `index` is not a sound index, or nothing when it is: both digests in their form; every
/// path sound and unique, ignoring ASCII letter case, and none the folder of another; each file's
/// bytes after its local header (30 bytes at least), before the central directory, after the
/// previous file's bytes; the central directory and the smallest end record inside the archive.
std::optional<std::string> pack_index_problem(const PackIndex& index);

/// Reads an index's text; a text that is longer than MAX_PACK_INDEX_BYTES, is not exactly the
/// format's JSON (a member missing, repeated, unknown or of another type, another format or
/// version), or holds an index with a problem fails with an English text that says which.
Result<PackIndex> read_pack_index(std::string_view text);

/// The text of a sound index (see `pack_index_problem`), as `read_pack_index` reads it back.
std::string write_pack_index(const PackIndex& index);

}  // namespace ornaway
