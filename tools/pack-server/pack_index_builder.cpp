/*
 * Builds the index of a pack archive by decoding its file entries and hashing what comes out. The
 * archive is opened twice: one reader yields the central directory's records and the local
 * headers, the other the decoded bytes, and the main loop walks both in step. Entries that land on
 * no file are passed over. The finished list is sorted and checked as a whole before it is
 * returned or written out as text, and the first error ends the build.
 */
#include "pack_index_builder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "base/entry_path.h"
#include "core/sha256.h"
#include "platform/platform.h"
#include "zip/archive.h"
#include "zip/central_directory.h"
#include "zip/end_record.h"
#include "zip/little_endian.h"
#include "zip/read_ahead.h"
#include "zip/source.h"

namespace ornaway::pack_server {

namespace {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
// The fixed part of a local header; the entry's name and extra field follow it, with lengths of
// their own.
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
// Two decoders, as the launcher's extraction uses.
constexpr std::size_t DECODING_WORKERS = 2;

// Where an entry lands below Liveries: its name's pieces joined by '/'; nothing for a folder or
// a name that lands nowhere.
std::optional<std::string> landing_path(const std::string& name, bool is_directory) {
  if (is_directory) return std::nullopt;
  const auto pieces = entry_path_components(name);
  if (pieces.empty()) return std::nullopt;
  std::string path;
  for (const std::string_view piece : pieces) {
    if (!path.empty()) path += '/';
    path += piece;
  }
  return path;
}

// The offset of an entry's data: after its local header's own name and extra field.
std::expected<std::uint64_t, std::string> data_offset(zip::Source& source,
                                                      std::uint64_t header_offset) {
  std::array<std::byte, LOCAL_HEADER_SIZE> header;
  auto read = source.read_at(header_offset, header);
  if (!read) return std::unexpected(read.error());
  // A short read means that the header would run past the end of the file.
  if (*read != header.size() || zip::read_u32(header, 0) != LOCAL_HEADER_SIGNATURE) {
    return std::unexpected("invalid local file header at byte " + std::to_string(header_offset));
  }
  // The two lengths are read from the local header because its extra field may differ in length
  // from the central directory's. A header at 1000 with a 12-byte name and a 20-byte extra field
  // puts the data at 1000 + 30 + 12 + 20 = 1062.
  return header_offset + LOCAL_HEADER_SIZE + zip::read_u16(header, 26) + zip::read_u16(header, 28);
}

}  // namespace

std::expected<PackIndex, std::string> build_pack_index(const std::filesystem::path& path,
                                                       const FileDigest& digest) {
  auto file = platform::File::open_for_reading(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto source = zip::FileSource::open(std::move(*file));
  if (!source) return std::unexpected(std::move(source.error()));
  // The digest was taken in an earlier read and is copied into the index as given, so a file of
  // another size cannot be the one it describes.
  if (source->size() != digest.size) {
    return std::unexpected("the archive changed while it was read");
  }
  auto location = zip::locate_central_directory(*source);
  if (!location) return std::unexpected(std::move(location.error()));
  auto records = zip::read_central_directory(*source, *location);
  if (!records) return std::unexpected(std::move(records.error()));

  PackIndex index;
  index.archive_size = source->size();
  index.archive_sha256 = digest.sha256;
  index.directory_offset = location->offset;

  // The first handle now belongs to source, which the loop still needs for the local headers while
  // the archive is being decoded.
  auto archive_file = platform::File::open_for_reading(path);
  if (!archive_file) return std::unexpected(std::move(archive_file.error()));
  auto archive = zip::Archive::open(std::move(*archive_file));
  if (!archive) return std::unexpected(std::move(archive.error()));
  // The reader hands the entries out in the central directory's order, the records' own.
  zip::ReadAhead entries(*archive, DECODING_WORKERS);
  for (const zip::EntryRecord& record : *records) {
    // Called exactly once for each record, before anything can skip the entry; otherwise the names
    // and bytes would be paired with another entry's offsets and sizes.
    auto entry = entries.next();
    if (!entry) return std::unexpected(std::move(entry.error()));
    std::string name = entry->name;
    std::ranges::replace(name, '\\', '/');
    const auto landing = landing_path(name, entry->is_directory);
    if (!landing) continue;
    auto sha256 = core::Sha256::create();
    if (!sha256) return std::unexpected(std::move(sha256.error()));
    // The blocks are hashed as they arrive, and an empty one marks the end of the entry. An empty
    // file therefore gets the digest of no bytes.
    while (true) {
      auto bytes = entries.read();
      if (!bytes) return std::unexpected(*landing + ": " + bytes.error());
      if (bytes->empty()) break;
      sha256->update(std::span(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    auto offset = data_offset(*source, record.local_header_offset);
    if (!offset) return std::unexpected(std::move(offset.error()));
    index.files.push_back({*landing, record.uncompressed_size, sha256->finish(),
                           record.local_header_offset, *offset, record.compressed_size});
  }
  // The central directory may list entries in another order than their data has in the archive.
  // The check below gets the list in archive order.
  std::ranges::sort(index.files, {}, &PackIndexFile::header_offset);
  if (auto problem = pack_index_problem(index)) return std::unexpected(std::move(*problem));
  return index;
}

std::expected<std::string, std::string> pack_index_text(const std::filesystem::path& archive,
                                                        const FileDigest& digest) {
  auto index = build_pack_index(archive, digest);
  if (!index) return std::unexpected(std::move(index.error()));
  return write_pack_index(*index);
}

}  // namespace ornaway::pack_server
