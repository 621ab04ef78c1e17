// Zstandard (method 93) through libzstd. The data may hold several frames, one after another.

#include <zstd.h>
#include <zstd_errors.h>

#include <utility>

#include "zip/decoder.h"

namespace ornaway::zip {

namespace {

struct ZstdContextDeleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

class ZstandardDecoder final : public Decoder {
 public:
  ZstandardDecoder(CompressedInput input, ZSTD_DCtx* context)
      : m_input(std::move(input)), m_context(context) {}

  Result<std::size_t> decode(std::span<std::byte> output) override {
    if (m_ended) return 0;
    ZSTD_outBuffer out{output.data(), output.size(), 0};
    while (out.pos == 0) {
      auto input = m_input.available();
      if (!input) return std::unexpected(input.error());
      if (input->empty() && m_frame_complete) {
        m_ended = true;
        break;
      }
      ZSTD_inBuffer in{input->data(), input->size(), 0};
      const std::size_t hint = ZSTD_decompressStream(m_context.get(), &out, &in);
      m_input.consume(in.pos);
      if (ZSTD_isError(hint)) {
        if (ZSTD_getErrorCode(hint) == ZSTD_error_frameParameter_windowTooLarge) {
          return unsupported("Zstandard window larger than 128 MiB");
        }
        return invalid("damaged Zstandard data");
      }
      m_frame_complete = hint == 0;
      if (input->empty() && out.pos == 0 && !m_frame_complete) return truncated_data();
    }
    return out.pos;
  }

 private:
  CompressedInput m_input;
  std::unique_ptr<ZSTD_DCtx, ZstdContextDeleter> m_context;
  // No frame has begun yet counts as incomplete: empty data is not a Zstandard stream.
  bool m_frame_complete = false;
  bool m_ended = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_zstandard_decoder(CompressedInput input) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) return std::unexpected("out of memory for a Zstandard decoder");
  // 2^27 bytes is the library's own default limit, spelled out because it bounds our memory.
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 27);
  return std::make_unique<ZstandardDecoder>(std::move(input), context);
}

}  // namespace ornaway::zip
