/*
 * Finds the end record by searching back from the end of the file, takes the position and number
 * of central headers from it, and walks those headers in order to collect the names. `Reader`
 * holds the one file position that all steps share: `locate_directory` jumps about with it, after
 * which the walk seeks once and reads straight on. Each failed read or wrong signature ends the
 * work with a text, so a partial list is not returned.
 */
#include "zip_entry_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <span>

namespace ornaway::pack_server {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t longest_comment = 0xFFFF;
constexpr std::uint16_t utf8_name_flag = 1 << 11;

// Code page 437 from 0x80 to 0xFF.
constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Starts at the last byte, the most significant one: 50 4B 05 06 gives 0x06054b50. Up to eight
// bytes fit the result.
std::uint64_t little_endian(std::span<const unsigned char> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

// Bytes below 0x80 are kept as ASCII; the others go through the table and are written as two or
// three UTF-8 bytes. 0x82 is entry 2, U+00E9, and becomes C3 A9; 0xB0 is entry 48, U+2591, and
// becomes E2 96 91. No table value needs four bytes.
std::string from_cp437(std::string_view raw) {
  std::string text;
  for (const unsigned char byte : raw) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
      continue;
    }
    const char16_t code = cp437_high[byte - 0x80];
    if (code < 0x800) {
      text += static_cast<char>(0xC0 | code >> 6);
    } else {
      text += static_cast<char>(0xE0 | code >> 12);
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    }
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
  return text;
}

class Reader {
 public:
  explicit Reader(const std::filesystem::path& path) : m_file(path, std::ios::binary) {}

  bool is_open() const { return m_file.is_open(); }

  // Leaves the position at the end of the file, so a seek must come before the next read.
  std::uint64_t size() {
    m_file.seekg(0, std::ios::end);
    return static_cast<std::uint64_t>(m_file.tellg());
  }

  bool seek(std::uint64_t offset) {
    // A read that ran past the end leaves the stream in a failed state, in which the seek would
    // fail too.
    m_file.clear();
    return static_cast<bool>(m_file.seekg(static_cast<std::streamoff>(offset)));
  }

  bool read_at(std::uint64_t offset, std::span<unsigned char> bytes) {
    return seek(offset) && read(bytes);
  }

  bool read(std::span<unsigned char> bytes) {
    m_file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read counts as failure, so callers do not parse a buffer that was filled in part.
    return m_file.gcount() == static_cast<std::streamsize>(bytes.size());
  }

 private:
  std::ifstream m_file;
};

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
};

std::expected<Directory, std::string> locate_directory(Reader& reader) {
  const std::uint64_t file_size = reader.size();
  if (file_size < end_record_size) return std::unexpected("not a ZIP archive (too short)");
  // The end record is followed by a comment of at most 65,535 bytes, so its start lies within the
  // last 65,557 bytes of the file.
  const std::uint64_t tail_size =
      std::min<std::uint64_t>(file_size, end_record_size + longest_comment);
  std::vector<unsigned char> tail(tail_size);
  if (!reader.read_at(file_size - tail_size, tail)) return std::unexpected("cannot read the file");

  // Goes backwards from the last position where a whole record fits, so the signature nearest the
  // end is used. With a tail of exactly 22 bytes the loop tests position 0 and stops; `at` is
  // unsigned, hence the decrement inside the condition.
  for (std::size_t at = tail_size - end_record_size + 1; at-- > 0;) {
    const std::span<const unsigned char> record(tail.data() + at, end_record_size);
    if (little_endian(record.subspan(0, 4)) != end_signature) continue;
    Directory directory{little_endian(record.subspan(10, 2)), little_endian(record.subspan(16, 4))};
    if (little_endian(record.subspan(4, 2)) != 0 || little_endian(record.subspan(6, 2)) != 0) {
      return std::unexpected("archives on several disks are not supported");
    }
    const std::uint64_t end_offset = file_size - tail_size + at;
    // These largest values mean that the real number is in the ZIP64 record. They can also be
    // genuine, as in an archive of exactly 65,535 entries, so a missing locator below is no error
    // and the classic values stand.
    const bool needs_zip64 = directory.entries == 0xFFFF || directory.offset == 0xFFFFFFFF;
    if (!needs_zip64 || end_offset < zip64_locator_size) return directory;

    std::array<unsigned char, zip64_locator_size> locator{};
    if (!reader.read_at(end_offset - zip64_locator_size, locator) ||
        little_endian(std::span(locator).subspan(0, 4)) != zip64_locator_signature) {
      return directory;
    }
    std::array<unsigned char, 56> zip64_end{};
    // The locator sits directly before the classic end record, and its bytes 8 to 15 give the file
    // offset of the ZIP64 end record. Once a locator is found, a bad record is an error, since the
    // classic values cannot be relied on.
    if (!reader.read_at(little_endian(std::span(locator).subspan(8, 8)), zip64_end) ||
        little_endian(std::span(zip64_end).subspan(0, 4)) != zip64_end_signature) {
      return std::unexpected("damaged ZIP64 end record");
    }
    return Directory{little_endian(std::span(zip64_end).subspan(32, 8)),
                     little_endian(std::span(zip64_end).subspan(48, 8))};
  }
  return std::unexpected("not a ZIP archive (no end of central directory record)");
}

}  // namespace

std::expected<std::vector<ZipEntryName>, std::string> read_zip_entry_names(
    const std::filesystem::path& archive) {
  Reader reader(archive);
  if (!reader.is_open()) return std::unexpected("cannot open the file");
  auto directory = locate_directory(reader);
  if (!directory) return std::unexpected(std::move(directory.error()));

  std::vector<ZipEntryName> names;
  std::array<unsigned char, central_header_size> header{};
  if (!reader.seek(directory->offset)) {
    return std::unexpected("damaged central directory");
  }
  // The count comes from the file, so no space is reserved for it: a count that is too high ends
  // in a failed read or signature check.
  for (std::uint64_t index = 0; index < directory->entries; ++index) {
    if (!reader.read(header) ||
        little_endian(std::span(header).subspan(0, 4)) != central_header_signature) {
      return std::unexpected("damaged central directory");
    }
    const auto flags = static_cast<std::uint16_t>(little_endian(std::span(header).subspan(8, 2)));
    const std::size_t name_length = little_endian(std::span(header).subspan(28, 2));
    const std::size_t skipped_length = little_endian(std::span(header).subspan(30, 2)) +
                                       little_endian(std::span(header).subspan(32, 2));
    // The name, the extra field and the comment follow the fixed header. Reading all three leaves
    // the position at the next header. Each length has 16 bits, so this takes at most 196,605
    // bytes.
    std::vector<unsigned char> rest(name_length + skipped_length);
    if (!reader.read(rest)) return std::unexpected("damaged central directory");
    const std::string raw(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(name_length));
    ZipEntryName entry{(flags & utf8_name_flag) ? raw : from_cp437(raw), false};
    // A backslash at the end marks a folder as well as a slash does. The emptiness test comes
    // first because `back` needs at least one character.
    entry.is_folder = !raw.empty() && (raw.back() == '/' || raw.back() == '\\');
    names.push_back(std::move(entry));
  }
  return names;
}

}  // namespace ornaway::pack_server
