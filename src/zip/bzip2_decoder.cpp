// bzip2 (method 12) through libbz2.

#include <bzlib.h>

#include <limits>
#include <utility>

#include "zip/decoder.h"

namespace ornaway::zip {

namespace {

// Drives one `bz_stream` over the entry's input. Copying is deleted because two copies would both
// free the same libbz2 state.
class Bzip2Decoder final : public Decoder {
 public:
  explicit Bzip2Decoder(CompressedInput input) : m_input(std::move(input)) {}
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
  ~Bzip2Decoder() override {
    if (m_initialised) BZ2_bzDecompressEnd(&m_stream);
  }

  bool initialise() {
    m_initialised = BZ2_bzDecompressInit(&m_stream, 0, 0) == BZ_OK;
    return m_initialised;
  }

  Result<std::size_t> decode(std::span<std::byte> output) override {
    if (m_ended) return 0;
    // libbz2 counts in `unsigned`, so a larger buffer is filled only in part and the caller sees
    // the smaller count.
    const auto size = static_cast<unsigned>(
        std::min<std::size_t>(output.size(), std::numeric_limits<unsigned>::max()));
    m_stream.next_out = reinterpret_cast<char*>(output.data());
    m_stream.avail_out = size;
    // Returning 0 would mean the end of the stream, so the loop goes on until a byte is written:
    // libbz2 may take in several chunks of a block before it gives any output.
    while (m_stream.avail_out == size) {
      auto input = m_input.available();
      if (!input) return std::unexpected(input.error());
      const auto offered = static_cast<unsigned>(
          std::min<std::size_t>(input->size(), std::numeric_limits<unsigned>::max()));
      m_stream.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(input->data()));
      m_stream.avail_in = offered;
      const int code = BZ2_bzDecompress(&m_stream);
      // `avail_in` now holds what libbz2 left unused: of 1000 bytes offered with 200 left, 800 are
      // consumed and the rest is offered again.
      m_input.consume(offered - m_stream.avail_in);
      if (code == BZ_STREAM_END) {
        m_ended = true;
        break;
      }
      if (code != BZ_OK) return invalid("damaged bzip2 data");
      // libbz2 answers BZ_OK even when it can go no further for want of input.
      if (offered == 0 && m_stream.avail_out == size) return truncated_data();
    }
    return size - m_stream.avail_out;
  }

 private:
  CompressedInput m_input;
  bz_stream m_stream{};
  bool m_initialised = false;
  bool m_ended = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_bzip2_decoder(CompressedInput input) {
  auto decoder = std::make_unique<Bzip2Decoder>(std::move(input));
  if (!decoder->initialise()) return std::unexpected("out of memory for a bzip2 decoder");
  return decoder;
}

}  // namespace ornaway::zip
