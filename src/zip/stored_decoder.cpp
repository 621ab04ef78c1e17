/*
 * Passes an entry's bytes through unchanged: decode() hands the caller's buffer straight to the
 * input's read(), whose count or error becomes the result.
 */
#include <utility>

#include "zip/decoder.h"

namespace ornaway::zip {

namespace {

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput input) : m_input(std::move(input)) {}

  Result<std::size_t> decode(std::span<std::byte> output) override { return m_input.read(output); }

 private:
  CompressedInput m_input;
};

}  // namespace

std::unique_ptr<Decoder> make_stored_decoder(CompressedInput input) {
  return std::make_unique<StoredDecoder>(std::move(input));
}

}  // namespace ornaway::zip
