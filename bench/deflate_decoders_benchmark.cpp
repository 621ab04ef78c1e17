// deflate_decoders_benchmark PACK.zip
//
// Decodes every DEFLATE entry of a pack, held in memory, with zlib, ISA-L (streaming, 256 KiB of
// output at a time, as the ZIP reader asks) and libdeflate (whole buffers), and prints each one's
// throughput per CPU second: which DEFLATE decoder the reader should use. Expects the sizes in the
// local headers (no data descriptors), as Info-ZIP's zip writes files.

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

// Reads the pack once, collects views of its DEFLATE entries by walking the local headers, and
// runs each decoder over that same list. zlib and ISA-L overwrite one shared buffer of `chunk`
// bytes at every call, while libdeflate gets a vector as large as the entry. The bytes each
// decoder reports are summed and compared with the sizes the headers declare, so a decoding
// failure shows up beside the throughput.
constexpr std::size_t chunk = 256 * 1024;

// `compressed` borrows from the pack's bytes in main, which must outlive it; `size` is the
// uncompressed size that the local header declares.
struct Stream {
  std::span<const std::uint8_t> compressed;
  std::size_t size;
};

// This thread's CPU time: on a shared machine, wall time measures the neighbours as well.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// ZIP fields are little-endian and may lie at odd addresses, so they are put together byte by
// byte: 50 4b 03 04 gives 0x04034b50.
std::uint32_t u32(const std::uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24; }
std::uint16_t u16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

std::size_t with_zlib(const Stream& stream, std::uint8_t* out) {
  z_stream z{};
  // A negative window size tells zlib to expect raw DEFLATE, which is how ZIP stores it, without
  // zlib's own header and checksum.
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = const_cast<std::uint8_t*>(stream.compressed.data());
  z.avail_in = static_cast<uInt>(stream.compressed.size());
  std::size_t total = 0;
  int code = Z_OK;
  // Z_STREAM_END ends the loop, and so does any error; after an error the total normally falls
  // short and the caller's size check reports it.
  while (code == Z_OK) {
    z.next_out = out;
    z.avail_out = chunk;
    code = inflate(&z, Z_NO_FLUSH);
    total += chunk - z.avail_out;
  }
  inflateEnd(&z);
  return total;
}

std::size_t with_isal(const Stream& stream, std::uint8_t* out) {
  inflate_state state;
  isal_inflate_init(&state);
  state.next_in = const_cast<std::uint8_t*>(stream.compressed.data());
  state.avail_in = static_cast<std::uint32_t>(stream.compressed.size());
  std::size_t total = 0;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    state.next_out = out;
    state.avail_out = chunk;
    // Returning 0 drops the whole entry from the sum, so the mismatch is printed.
    if (isal_inflate(&state) < 0) return 0;
    total += chunk - state.avail_out;
  }
  return total;
}

std::size_t with_libdeflate(const Stream& stream, std::vector<std::uint8_t>& whole,
                            libdeflate_decompressor* decompressor) {
  whole.resize(stream.size);
  std::size_t produced = 0;
  libdeflate_deflate_decompress(decompressor, stream.compressed.data(), stream.compressed.size(),
                                whole.data(), whole.size(), &produced);
  return produced;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: deflate_decoders_benchmark PACK.zip\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  std::vector<Stream> streams;
  std::size_t total = 0;
  // The walk ends at the first signature that is not a local header, normally the central
  // directory's.
  for (std::size_t at = 0; at + 30 <= bytes.size() && u32(&bytes[at]) == 0x04034b50;) {
    const std::uint8_t* header = &bytes[at];
    const std::size_t compressed = u32(header + 18), size = u32(header + 22);
    // The name and the extra field follow the 30 fixed bytes: with lengths 8 and 28, the data of a
    // header at 0 starts at 66.
    const std::size_t data = at + 30 + u16(header + 26) + u16(header + 28);
    // Method 8 is DEFLATE; entries of other methods are stepped over but not timed.
    if (u16(header + 8) == 8) {
      streams.push_back({std::span(&bytes[data], compressed), size});
      total += size;
    }
    at = data + compressed;
  }
  std::vector<std::uint8_t> out(chunk), whole;
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  const auto time = [&](const char* name, auto&& decode) {
    const double start = cpu_seconds();
    std::size_t produced = 0;
    for (const Stream& stream : streams) produced += decode(stream);
    const double seconds = cpu_seconds() - start;
    // `total` counts uncompressed bytes, so the figure is the speed of the output.
    std::printf("%-11s %8.1f MB per CPU second%s\n", name, total / 1e6 / seconds,
                produced == total ? "" : "  (wrong size!)");
  };
  for (int round = 0; round < 2; ++round) {
    time("zlib", [&](const Stream& s) { return with_zlib(s, out.data()); });
    time("isa-l", [&](const Stream& s) { return with_isal(s, out.data()); });
    time("libdeflate", [&](const Stream& s) { return with_libdeflate(s, whole, decompressor); });
  }
  libdeflate_free_decompressor(decompressor);
  std::printf("%zu DEFLATE entries, %.1f MB decoded\n", streams.size(), total / 1e6);
  return 0;
}
