/*
 * Computes SHA-256 through the Windows CNG library. A digest is created once, fed by any number of
 * updates and finished once, all on the handles held in its Context. Since update returns nothing,
 * a failure there sets a flag in the Context that skips further hashing and makes finish return an
 * empty text. A moved-from digest has no Context and must not be updated or finished.
 */
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "base/hex_text.h"
#include "core/sha256.h"

namespace ornaway::core {

namespace {

// NTSTATUS is signed: success and informational codes are zero or positive, warnings and errors
// negative, so a warning counts as a failure here.
bool succeeded(NTSTATUS status) { return status >= 0; }

struct CloseAlgorithm {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct DestroyHash {
  void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};

}  // namespace

struct Sha256::Context {
  // Declared first, so destroyed last: the provider is closed only after the hash created from it
  // is gone.
  std::unique_ptr<void, CloseAlgorithm> algorithm;
  // The hash object lives in this buffer, which must outlive the hash handle: the handle is
  // declared after it, so destroyed first.
  std::vector<UCHAR> object;
  std::unique_ptr<void, DestroyHash> hash;
  bool failed = false;
};

Result<Sha256> Sha256::create() {
  auto unavailable = std::unexpected(std::string("SHA256 indisponible"));
  auto context = std::make_unique<Context>();
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return unavailable;
  }
  // Owned by the context from here on, so each early return below closes the provider.
  context->algorithm.reset(algorithm);
  DWORD object_length = 0;
  ULONG written = 0;
  if (!succeeded(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH,
                                   reinterpret_cast<PUCHAR>(&object_length), sizeof object_length,
                                   &written, 0))) {
    return unavailable;
  }
  context->object.resize(object_length);
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!succeeded(BCryptCreateHash(algorithm, &hash, context->object.data(), object_length, nullptr,
                                  0, 0))) {
    return unavailable;
  }
  context->hash.reset(hash);
  return Sha256(std::move(context));
}

Sha256::Sha256(std::unique_ptr<Context> context) : m_context(std::move(context)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> bytes) {
  // BCryptHashData takes a 32-bit length.
  while (!bytes.empty() && !m_context->failed) {
    // At most 1 GiB goes into each call, so the cast to ULONG loses nothing: 2.5 GiB takes three
    // calls, of 1, 1 and 0.5 GiB.
    auto piece = bytes.first(std::min<std::size_t>(bytes.size(), 1u << 30));
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data()));
    if (!succeeded(
            BCryptHashData(m_context->hash.get(), data, static_cast<ULONG>(piece.size()), 0))) {
      m_context->failed = true;
    }
    bytes = bytes.subspan(piece.size());
  }
}

std::string Sha256::finish() {
  UCHAR digest[32];
  if (m_context->failed ||
      !succeeded(BCryptFinishHash(m_context->hash.get(), digest, sizeof digest, 0))) {
    return {};
  }
  return hex_text(digest);
}

}  // namespace ornaway::core
