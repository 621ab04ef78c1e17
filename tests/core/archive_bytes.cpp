#include "core/archive_bytes.h"

#include <zlib.h>

namespace ornaway::testing {

namespace {

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

constexpr std::uint32_t utf8_names = 0x0800;
constexpr std::uint32_t dos_date_1980 = 0x21;

}  // namespace

std::string archive_bytes(const std::vector<ArchiveEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const ArchiveEntry& entry : entries) {
    std::uint32_t checksum =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                         static_cast<uInt>(entry.content.size())));
    if (entry.wrong_checksum) checksum ^= 0xFFFFFFFF;
    const auto size = static_cast<std::uint32_t>(entry.content.size());
    const auto name_length = static_cast<std::uint32_t>(entry.name.size());
    const auto offset = static_cast<std::uint32_t>(archive.size());

    put32(archive, 0x04034b50);
    put16(archive, 20);
    put16(archive, utf8_names);
    put16(archive, 0);  // stored
    put16(archive, 0);
    put16(archive, dos_date_1980);
    put32(archive, checksum);
    put32(archive, size);
    put32(archive, size);
    put16(archive, name_length);
    put16(archive, 0);
    archive += entry.name;
    archive += entry.content;

    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, utf8_names);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, dos_date_1980);
    put32(directory, checksum);
    put32(directory, size);
    put32(directory, size);
    put16(directory, name_length);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

std::uint64_t archive_size(const std::vector<ArchiveEntry>& entries) {
  std::uint64_t size = 22;
  for (const ArchiveEntry& entry : entries)
    size += 30 + 46 + 2 * entry.name.size() + entry.content.size();
  return size;
}

}  // namespace ornaway::testing
