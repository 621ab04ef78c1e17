// LZMA (method 14) and xz (method 95), both through liblzma.

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "zip/decoder.h"
#include "zip/little_endian.h"

namespace ornaway::zip {

namespace {

// Bounds what a hostile archive can make the decoders allocate; real packs need far less
// (xz -9 and 7-Zip's strongest LZMA use 64 MiB dictionaries).
constexpr std::uint64_t memory_limit = 256 * 1024 * 1024;

class LiblzmaDecoder final : public Decoder {
 public:
  LiblzmaDecoder(CompressedInput input, const char* method_name)
      : m_input(std::move(input)), m_method_name(method_name) {}
  LiblzmaDecoder(const LiblzmaDecoder&) = delete;
  LiblzmaDecoder& operator=(const LiblzmaDecoder&) = delete;
  ~LiblzmaDecoder() override { lzma_end(&m_stream); }

  lzma_stream& stream() { return m_stream; }
  CompressedInput& input() { return m_input; }

  Result<std::size_t> decode(std::span<std::byte> output) override {
    if (m_ended) return 0;
    m_stream.next_out = reinterpret_cast<std::uint8_t*>(output.data());
    m_stream.avail_out = output.size();
    while (m_stream.avail_out == output.size()) {
      auto input = m_input.available();
      if (!input) return std::unexpected(input.error());
      m_stream.next_in = reinterpret_cast<const std::uint8_t*>(input->data());
      m_stream.avail_in = input->size();
      const lzma_action action = m_input.remaining() == input->size() ? LZMA_FINISH : LZMA_RUN;
      const lzma_ret code = lzma_code(&m_stream, action);
      m_input.consume(input->size() - m_stream.avail_in);
      if (code == LZMA_STREAM_END) {
        m_ended = true;
        break;
      }
      if (code == LZMA_BUF_ERROR && input->empty()) return truncated_data();
      if (code == LZMA_MEMLIMIT_ERROR || code == LZMA_MEM_ERROR) {
        return unsupported(std::string(m_method_name) + " data needs more than 256 MiB of memory");
      }
      if (code != LZMA_OK) return invalid(std::string("damaged ") + m_method_name + " data");
    }
    return output.size() - m_stream.avail_out;
  }

 private:
  CompressedInput m_input;
  const char* m_method_name;
  lzma_stream m_stream = LZMA_STREAM_INIT;
  bool m_ended = false;
};

// Reads exactly `output.size()` bytes; false when the data ends first.
Result<bool> read_exactly(CompressedInput& input, std::span<std::byte> output) {
  while (!output.empty()) {
    auto count = input.read(output);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return false;
    output = output.subspan(*count);
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<Decoder>> make_lzma_decoder(CompressedInput input,
                                                   std::uint64_t declared_size) {
  // ZIP's LZMA data begins with the encoder's version (2 bytes), the size of the properties
  // (2 bytes, always 5) and the properties: lc/lp/pb in one byte, then the dictionary size.
  std::array<std::byte, 9> header;
  auto complete = read_exactly(input, header);
  if (!complete) return std::unexpected(complete.error());
  if (!*complete) return truncated_data();
  if (read_u16(header, 2) != 5) return invalid("damaged LZMA properties");
  unsigned properties = std::to_integer<unsigned>(header[4]);
  if (properties >= 9 * 5 * 5) return invalid("damaged LZMA properties");

  lzma_options_lzma options{};
  options.lc = properties % 9;
  properties /= 9;
  options.lp = properties % 5;
  options.pb = properties / 5;
  // No match reaches further back than the entry's start, so a dictionary larger than the
  // entry is never needed; the smaller one spares memory.
  const std::uint64_t dictionary =
      std::min<std::uint64_t>(read_u32(header, 5), std::max<std::uint64_t>(declared_size, 4096));
  if (dictionary > memory_limit) return unsupported("LZMA dictionary larger than 256 MiB");
  options.dict_size = static_cast<std::uint32_t>(dictionary);
  // The end-of-stream marker is optional (general-purpose bit 1 tells); with the size known,
  // liblzma stops at the size and accepts a marker there.
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options.ext_size_low = static_cast<std::uint32_t>(declared_size);
  options.ext_size_high = static_cast<std::uint32_t>(declared_size >> 32);

  const std::array<lzma_filter, 2> filters = {{
      {LZMA_FILTER_LZMA1EXT, &options},
      {LZMA_VLI_UNKNOWN, nullptr},
  }};
  auto decoder = std::make_unique<LiblzmaDecoder>(std::move(input), "LZMA");
  const lzma_ret code = lzma_raw_decoder(&decoder->stream(), filters.data());
  if (code == LZMA_MEM_ERROR) return std::unexpected("out of memory for an LZMA decoder");
  if (code != LZMA_OK) return invalid("damaged LZMA properties");
  return decoder;
}

Result<std::unique_ptr<Decoder>> make_xz_decoder(CompressedInput input) {
  auto decoder = std::make_unique<LiblzmaDecoder>(std::move(input), "xz");
  if (lzma_stream_decoder(&decoder->stream(), memory_limit, 0) != LZMA_OK) {
    return std::unexpected("out of memory for an xz decoder");
  }
  return decoder;
}

}  // namespace ornaway::zip
