// DEFLATE (method 8) through ISA-L's streaming inflate, which decodes livery packs two to three
// times as fast as zlib and needs no memory beyond its fixed state (window included).

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "zip/decoder.h"

namespace ornaway::zip {

namespace {

class DeflateDecoder final : public Decoder {
 public:
  explicit DeflateDecoder(CompressedInput input) : m_input(std::move(input)) {
    isal_inflate_init(&m_state);
    m_state.crc_flag = ISAL_DEFLATE;  // raw DEFLATE data, no wrapper and no checksum
  }
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  Result<std::size_t> decode(std::span<std::byte> output) override {
    if (m_state.block_state == ISAL_BLOCK_FINISH) return 0;
    // ISA-L counts in 32 bits; a larger request is served in part.
    const auto size = static_cast<std::uint32_t>(
        std::min<std::size_t>(output.size(), std::numeric_limits<std::uint32_t>::max()));
    m_state.next_out = reinterpret_cast<std::uint8_t*>(output.data());
    m_state.avail_out = size;
    while (m_state.avail_out == size && m_state.block_state != ISAL_BLOCK_FINISH) {
      auto input = m_input.available();
      if (!input) return std::unexpected(input.error());
      // ISA-L keeps a few bytes of its own between calls; with none offered and none kept, the
      // stream has ended too early.
      if (input->empty() && m_state.avail_in == 0 && m_stalled) return truncated_data();
      const auto offered = static_cast<std::uint32_t>(
          std::min<std::size_t>(input->size(), std::numeric_limits<std::uint32_t>::max()));
      m_state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<std::byte*>(input->data()));
      m_state.avail_in = offered;
      const std::uint32_t room_before = m_state.avail_out;
      if (isal_inflate(&m_state) < 0) return invalid("damaged DEFLATE data");
      m_input.consume(offered - m_state.avail_in);
      m_stalled = offered == 0 && m_state.avail_out == room_before;
    }
    return size - m_state.avail_out;
  }

 private:
  CompressedInput m_input;
  inflate_state m_state{};
  bool m_stalled = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_deflate_decoder(CompressedInput input) {
  return std::make_unique<DeflateDecoder>(std::move(input));
}

}  // namespace ornaway::zip
