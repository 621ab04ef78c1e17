#include "zip/crc32.h"

#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORNAWAY_CRC32_FOLDING 1
#endif

namespace ornaway::zip {

namespace {

std::uint32_t crc32_zlib(std::uint32_t crc, std::span<const std::byte> bytes) {
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

#ifdef ORNAWAY_CRC32_FOLDING

#define ORNAWAY_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

ORNAWAY_FOLDING_TARGET inline __m128i load(const std::byte* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `value` carried 128 bits forward by multiplying its halves with `constants`, plus `next`.
ORNAWAY_FOLDING_TARGET inline __m128i fold_into(__m128i value, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folding with PCLMULQDQ after Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction" (Intel, 2009), with the bit-reflected constants of the CRC-32
// polynomial 0x04C11DB7: x^(4*128+32), x^(4*128-32) mod P for four-way folding, x^(128+32),
// x^(128-32) mod P for one-way folding, x^64 mod P, then P and floor(x^64 / P) for the Barrett
// reduction. `size` is a multiple of 16 and at least 64; `crc` is the inverted running value.
ORNAWAY_FOLDING_TARGET std::uint32_t fold(std::uint32_t crc, const std::byte* data,
                                          std::size_t size) {
  const __m128i four_way = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i one_way = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i to_64 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(data + 16), x3 = load(data + 32), x4 = load(data + 48);
  data += 64;
  size -= 64;
  for (; size >= 64; data += 64, size -= 64) {
    x1 = fold_into(x1, four_way, load(data));
    x2 = fold_into(x2, four_way, load(data + 16));
    x3 = fold_into(x3, four_way, load(data + 32));
    x4 = fold_into(x4, four_way, load(data + 48));
  }
  x1 = fold_into(x1, one_way, x2);
  x1 = fold_into(x1, one_way, x3);
  x1 = fold_into(x1, one_way, x4);
  for (; size >= 16; data += 16, size -= 16) x1 = fold_into(x1, one_way, load(data));

  // 128 bits to 64, then Barrett reduction to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, one_way, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), to_64, 0x00),
                     _mm_srli_si128(x1, 4));
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, quotient), 1));
}

bool has_folding() {
  static const bool supported =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}

#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> bytes) {
#ifdef ORNAWAY_CRC32_FOLDING
  if (bytes.size() >= 64 && has_folding()) {
    const std::size_t folded = bytes.size() & ~std::size_t{15};
    crc = ~fold(~crc, bytes.data(), folded);
    bytes = bytes.subspan(folded);
  }
#endif
  return crc32_zlib(crc, bytes);
}

}  // namespace ornaway::zip
