// DEFLATE (method 8) through zlib's raw inflate: the Windows build's decoder until ISA-L is built
// for it as the other compression libraries are (Linux uses deflate_decoder.cpp, ISA-L).

#include <zlib.h>

#include <limits>
#include <utility>

#include "zip/decoder.h"

namespace ornaway::zip {

namespace {

class DeflateDecoder final : public Decoder {
 public:
  explicit DeflateDecoder(CompressedInput input) : m_input(std::move(input)) {}
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;
  ~DeflateDecoder() override {
    if (m_initialised) inflateEnd(&m_stream);
  }

  bool initialise() {
    // A negative window size asks for raw DEFLATE data, without a zlib header.
    m_initialised = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    return m_initialised;
  }

  Result<std::size_t> decode(std::span<std::byte> output) override {
    if (m_ended) return 0;
    // zlib counts in `unsigned int`; a larger request is served in part.
    const auto size =
        static_cast<uInt>(std::min<std::size_t>(output.size(), std::numeric_limits<uInt>::max()));
    m_stream.next_out = reinterpret_cast<Bytef*>(output.data());
    m_stream.avail_out = size;
    while (m_stream.avail_out == size) {
      auto input = m_input.available();
      if (!input) return std::unexpected(input.error());
      const auto offered =
          static_cast<uInt>(std::min<std::size_t>(input->size(), std::numeric_limits<uInt>::max()));
      m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input->data()));
      m_stream.avail_in = offered;
      const int code = inflate(&m_stream, Z_NO_FLUSH);
      m_input.consume(offered - m_stream.avail_in);
      if (code == Z_STREAM_END) {
        m_ended = true;
        break;
      }
      if (code == Z_BUF_ERROR && offered == 0) return truncated_data();
      if (code != Z_OK && code != Z_BUF_ERROR) return invalid("damaged DEFLATE data");
    }
    return size - m_stream.avail_out;
  }

 private:
  CompressedInput m_input;
  z_stream m_stream{};
  bool m_initialised = false;
  bool m_ended = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_deflate_decoder(CompressedInput input) {
  auto decoder = std::make_unique<DeflateDecoder>(std::move(input));
  if (!decoder->initialise()) return std::unexpected("out of memory for a DEFLATE decoder");
  return decoder;
}

}  // namespace ornaway::zip
