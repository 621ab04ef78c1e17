/*
 * Maps ZIP method numbers to decoders: `is_supported_method` lets a caller refuse an entry early,
 * and `make_decoder` passes the input on to the method's factory. Both switches must list the same
 * methods, or an entry could be accepted when opened and refused at its first read.
 */
#include "zip/decoder.h"

#include <utility>

namespace ornaway::zip {

bool is_supported_method(std::uint16_t method) {
  switch (static_cast<Method>(method)) {
    case Method::stored:
    case Method::deflate:
    case Method::deflate64:
    case Method::bzip2:
    case Method::lzma:
    case Method::zstandard:
    case Method::xz:
      return true;
  }
  return false;
}

Result<std::unique_ptr<Decoder>> make_decoder(Method method, CompressedInput input,
                                              std::uint64_t declared_size) {
  switch (method) {
    case Method::stored:
      return make_stored_decoder(std::move(input));
    case Method::deflate:
      return make_deflate_decoder(std::move(input));
    case Method::deflate64:
      return make_deflate64_decoder(std::move(input));
    case Method::bzip2:
      return make_bzip2_decoder(std::move(input));
    // Only this factory is given the declared size.
    case Method::lzma:
      return make_lzma_decoder(std::move(input), declared_size);
    case Method::zstandard:
      return make_zstandard_decoder(std::move(input));
    case Method::xz:
      return make_xz_decoder(std::move(input));
  }
  return unsupported("Compression method not supported");
}

}  // namespace ornaway::zip
