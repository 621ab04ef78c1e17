#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "zip/compressed_input.h"
#include "zip/result.h"

namespace ornaway::zip {

/// Turns an entry's compressed bytes into its decompressed bytes, one call at a time.
class Decoder {
 public:
  virtual ~Decoder() = default;
  /// Decompresses into `output`, which is never empty; returns how many bytes were written, at
  /// least one, or 0 once the compressed stream has ended.
  virtual Result<std::size_t> decode(std::span<std::byte> output) = 0;
};

/// The compression methods this reader decodes, by their ZIP method numbers.
enum class Method : std::uint16_t {
  stored = 0,
  deflate = 8,
  deflate64 = 9,
  bzip2 = 12,
  lzma = 14,
  zstandard = 93,
  xz = 95,
};

/// Whether `method` is one of `Method`'s values.
bool is_supported_method(std::uint16_t method);

/// A decoder for `method` over `input`. `declared_size` is the entry's uncompressed size as the
/// central directory records it; decoders that need a size up front take it from there.
Result<std::unique_ptr<Decoder>> make_decoder(Method method, CompressedInput input,
                                              std::uint64_t declared_size);

// One factory per method, each in the file of its decoder.
std::unique_ptr<Decoder> make_stored_decoder(CompressedInput input);
Result<std::unique_ptr<Decoder>> make_deflate_decoder(CompressedInput input);
std::unique_ptr<Decoder> make_deflate64_decoder(CompressedInput input);
Result<std::unique_ptr<Decoder>> make_bzip2_decoder(CompressedInput input);
Result<std::unique_ptr<Decoder>> make_lzma_decoder(CompressedInput input,
                                                   std::uint64_t declared_size);
Result<std::unique_ptr<Decoder>> make_xz_decoder(CompressedInput input);
Result<std::unique_ptr<Decoder>> make_zstandard_decoder(CompressedInput input);

/// The text for compressed data that stops before its stream's end.
inline std::unexpected<std::string> truncated_data() {
  return invalid("compressed data ends before the end of its stream");
}

}  // namespace ornaway::zip
