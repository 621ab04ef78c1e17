#include "support/stored_zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>

namespace ornaway::testing {

namespace {

void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

void write_stored_zip(const std::filesystem::path& file, const std::vector<StoredEntry>& entries) {
  constexpr std::uint32_t utf8_flag = 1 << 11;
  std::string archive;
  std::string directory;
  for (const StoredEntry& entry : entries) {
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                         static_cast<uInt>(entry.content.size())));
    const auto size = static_cast<std::uint32_t>(entry.content.size());
    const auto name_length = static_cast<std::uint32_t>(entry.name.size());
    const auto offset = static_cast<std::uint32_t>(archive.size());

    put(archive, 0x04034b50, 4);
    put(archive, 10, 2);  // version needed
    put(archive, utf8_flag, 2);
    put(archive, 0, 2);  // stored
    put(archive, 0, 4);  // time and date
    put(archive, crc, 4);
    put(archive, size, 4);
    put(archive, size, 4);
    put(archive, name_length, 2);
    put(archive, 0, 2);
    archive += entry.name;
    archive += entry.content;

    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);  // made by
    put(directory, 10, 2);
    put(directory, utf8_flag, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    put(directory, crc, 4);
    put(directory, size, 4);
    put(directory, size, 4);
    put(directory, name_length, 2);
    put(directory, 0, 2);  // extra
    put(directory, 0, 2);  // comment
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);  // internal attributes
    put(directory, 0, 4);  // external attributes
    put(directory, offset, 4);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put(archive, 0x06054b50, 4);
  put(archive, 0, 2);
  put(archive, 0, 2);
  put(archive, static_cast<std::uint32_t>(entries.size()), 2);
  put(archive, static_cast<std::uint32_t>(entries.size()), 2);
  put(archive, static_cast<std::uint32_t>(directory.size()), 4);
  put(archive, directory_offset, 4);
  put(archive, 0, 2);

  std::filesystem::create_directories(file.parent_path());
  std::ofstream output(file, std::ios::binary | std::ios::trunc);
  output.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  if (!output) ADD_FAILURE() << "cannot write " << file;
}

}  // namespace ornaway::testing
