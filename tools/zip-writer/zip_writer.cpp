/*
 * Builds an archive front to back: `add` writes a local header and the entry's data to the file
 * and appends the matching central header to `m_directory`, which `finish` writes out before the
 * end records. All `add` calls must therefore come before the single `finish`. An entry's optional
 * fields replace the computed values without being checked against the data, which is how
 * deliberately inconsistent archives are made. The compressors work on whole buffers in memory and
 * throw when their library reports a failure.
 */
#include "zip-writer/zip_writer.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace ornaway::zip_writer {

namespace {

// Writes the low byte first and drops anything above 16 bits: 0x031E becomes 1E 03. `put32` and
// `put64` are built on this, so they keep the same order.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::string deflate_raw(std::string_view data) {
  z_stream stream{};
  // The negative window size asks zlib for a bare deflate stream without its header and trailer,
  // which is what a ZIP entry holds.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // `deflateBound` gives room for the whole result, so one call with `Z_FINISH` must reach the end
  // of the stream; any other outcome is treated as a failure.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = ::deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

std::string bzip2_data(std::string_view data) {
  // The room bzip2 asks for in the worst case: one percent more than the input plus 600 bytes, so
  // 1,000 bytes get a buffer of 1,610.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                               static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2");
  }
  out.resize(size);
  return out;
}

std::string lzma_zip(std::string_view data, bool end_marker) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma preset");
  // Without the marker the decoder must stop at the size from the central directory.
  const lzma_filter filters[] = {{end_marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &options},
                                 {LZMA_VLI_UNKNOWN, nullptr}};
  std::string properties(5, '\0');
  // The five property bytes describe the same options whichever filter compresses the data, so the
  // plain LZMA1 filter is used to encode them.
  lzma_filter property_filter{LZMA_FILTER_LZMA1, &options};
  if (lzma_properties_encode(&property_filter, reinterpret_cast<uint8_t*>(properties.data())) !=
      LZMA_OK) {
    throw std::runtime_error("lzma properties");
  }
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  std::size_t size = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                             data.size(), reinterpret_cast<uint8_t*>(out.data()), &size,
                             out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma");
  }
  out.resize(size);
  std::string header;
  put16(header, 0x0504);  // the encoder's version, 5.4
  // The length of the properties. With the version before it and the five bytes after it, nine
  // bytes stand in front of the compressed stream.
  put16(header, 5);
  return header + properties + out;
}

// Produces a complete .xz stream with its own header and CRC-64, unlike the LZMA entry above,
// which is raw data behind a ZIP header.
std::string xz_data(std::string_view data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t size = 0;
  if (lzma_easy_buffer_encode(
          6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
          reinterpret_cast<uint8_t*>(out.data()), &size, out.size()) != LZMA_OK) {
    throw std::runtime_error("xz");
  }
  out.resize(size);
  return out;
}

std::string zstandard_data(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  // The returned number is either a size or an error code, so it must be tested before it is used
  // to shorten the buffer.
  if (ZSTD_isError(size)) throw std::runtime_error("zstd");
  out.resize(size);
  return out;
}

}  // namespace

// A method without a case here throws. `add` skips this call when the entry brings its own
// compressed data, so such an entry may carry any method number.
std::string compress(std::uint16_t method, std::string_view data, bool lzma_end_marker) {
  switch (method) {
    case stored:
      return std::string(data);
    case deflate:
      return deflate_raw(data);
    case bzip2:
      return bzip2_data(data);
    case lzma:
      return lzma_zip(data, lzma_end_marker);
    case zstandard:
      return zstandard_data(data);
    case xz:
      return xz_data(data);
  }
  throw std::runtime_error("no compressor for method " + std::to_string(method));
}

std::uint32_t crc32(std::string_view data) {
  // `crc32_z` takes a `size_t` length, whereas zlib's plain `crc32` takes a narrower one.
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

Writer::Writer(const std::filesystem::path& file)
    : m_output(file, std::ios::binary | std::ios::trunc) {
  if (!m_output) throw std::runtime_error("cannot write " + file.string());
}

void Writer::add(const Entry& entry) {
  const std::string data =
      entry.compressed ? *entry.compressed : compress(entry.method, entry.data);
  // The checksum and the declared size describe the uncompressed content, even when the compressed
  // bytes were supplied by the caller.
  const std::uint32_t checksum = entry.crc32.value_or(zip_writer::crc32(entry.data));
  const std::uint64_t size = entry.declared_size.value_or(entry.data.size());
  // Must be read before anything is written: it is where this entry's local header begins, and the
  // central header points back to it.
  const auto offset = static_cast<std::uint64_t>(m_output.tellp());
  std::uint16_t flags = entry.flags;
  if (entry.data_descriptor) flags |= 1u << 3;
  // Bit 1 announces the end marker, which `compress` writes by default. For data supplied
  // ready-made the caller's own flags have to say so.
  if (entry.method == lzma && !entry.compressed) flags |= 1u << 1;

  // The local header's ZIP64 field holds both sizes; the central one adds the offset.
  std::string local_extra, zip64_extra;
  // Each field starts with its identifier and the length of what follows: 16 for two 8-byte
  // numbers, 24 for three. The uncompressed size comes first here, the reverse of the order in the
  // headers.
  if (entry.zip64) {
    put16(local_extra, 0x0001);
    put16(local_extra, 16);
    put64(local_extra, size);
    put64(local_extra, data.size());
    put16(zip64_extra, 0x0001);
    put16(zip64_extra, 24);
    put64(zip64_extra, size);
    put64(zip64_extra, data.size());
    put64(zip64_extra, offset);
  }
  const std::uint32_t saturated = 0xFFFFFFFF;

  std::string local = entry.local_signature.value_or(std::string("PK\3\4", 4));
  // The version needed to extract: 4.5 for ZIP64, otherwise 2.0.
  put16(local, entry.zip64 ? 45 : 20);
  put16(local, flags);
  put16(local, entry.method);
  put32(local, 0);  // time and date
  put32(local, entry.data_descriptor ? 0 : checksum);
  put32(local, entry.data_descriptor ? 0 : entry.zip64 ? saturated : data.size());
  put32(local, entry.data_descriptor ? 0 : entry.zip64 ? saturated : size);
  put16(local, entry.name.size());
  put16(local, local_extra.size());
  local += entry.name;
  local += local_extra;
  local += data;
  // The descriptor repeats what the local header left at zero. Its sizes take eight bytes each for
  // a ZIP64 entry and four otherwise, so it is 24 or 16 bytes long.
  if (entry.data_descriptor) {
    put32(local, 0x08074b50);
    put32(local, checksum);
    if (entry.zip64) {
      put64(local, data.size());
      put64(local, size);
    } else {
      put32(local, data.size());
      put32(local, size);
    }
  }
  m_output.write(local.data(), static_cast<std::streamsize>(local.size()));

  std::string& central = m_directory;
  put32(central, 0x02014b50);
  put16(central, 0x031E);  // made by Unix, version 3.0
  put16(central, entry.zip64 ? 45 : 20);
  put16(central, flags);
  put16(central, entry.method);
  put32(central, 0);
  // The central header gets the checksum and sizes even when a descriptor is used, so a reader
  // that starts from the directory has them before it reaches the data.
  put32(central, checksum);
  put32(central, entry.zip64 ? saturated : data.size());
  put32(central, entry.zip64 ? saturated : size);
  put16(central, entry.name.size());
  put16(central, zip64_extra.size());
  put16(central, 0);  // comment
  put16(central, 0);  // disk
  put16(central, 0);  // internal attributes
  // The upper half holds the Unix mode: a regular file with permissions 0644.
  put32(central, 0100644u << 16);
  put32(central, entry.zip64 ? saturated : offset);
  central += entry.name;
  central += zip64_extra;
  ++m_entry_count;
}

void Writer::finish(const Options& options) {
  const auto directory_offset = static_cast<std::uint64_t>(m_output.tellp());
  std::string end = m_directory;
  if (options.zip64_end) {
    // The ZIP64 record comes right after the directory: with the directory at 1,000 and 200 bytes
    // long, it is at 1,200. The locator below stores this offset.
    const std::uint64_t record_offset = directory_offset + m_directory.size();
    put32(end, 0x06064b50);
    // The length of the rest of the record, without the signature and this field: 56 - 12 = 44.
    put64(end, 44);
    put16(end, 45);
    put16(end, 45);
    put32(end, options.disk_number);
    put32(end, options.disk_number);
    put64(end, m_entry_count);
    put64(end, m_entry_count);
    put64(end, m_directory.size());
    put64(end, directory_offset);
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, record_offset);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, options.disk_number);
  put16(end, options.disk_number);
  // With ZIP64 the classic fields are filled with their largest values, which send a reader to the
  // ZIP64 record for the real ones.
  put16(end, options.zip64_end ? 0xFFFF : m_entry_count);
  put16(end, options.zip64_end ? 0xFFFF : m_entry_count);
  put32(end, options.zip64_end ? 0xFFFFFFFF : m_directory.size());
  put32(end, options.zip64_end ? 0xFFFFFFFF : directory_offset);
  put16(end, options.comment.size());
  end += options.comment;
  m_output.write(end.data(), static_cast<std::streamsize>(end.size()));
  m_output.close();
  // `add` does not test its writes. The stream remembers a failure, so this test after closing
  // covers them as well as the final flush.
  if (!m_output) throw std::runtime_error("cannot finish the archive");
}

void write_zip(const std::filesystem::path& file, const std::vector<Entry>& entries,
               const Options& options) {
  Writer writer(file);
  for (const Entry& entry : entries) writer.add(entry);
  writer.finish(options);
}

}  // namespace ornaway::zip_writer
