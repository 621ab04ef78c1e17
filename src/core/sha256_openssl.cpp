/*
 * Computes SHA-256 through OpenSSL's EVP interface, on a digest context owned by Context. A failed
 * update only sets a flag, which finish turns into an empty text.
 */
#include <openssl/evp.h>

#include "base/hex_text.h"
#include "core/sha256.h"

namespace ornaway::core {

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> digest;
  bool failed = false;
};

Result<Sha256> Sha256::create() {
  auto context = std::make_unique<Context>();
  context->digest.reset(EVP_MD_CTX_new());
  if (!context->digest || EVP_DigestInit_ex(context->digest.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(std::string("SHA256 indisponible"));
  }
  return Sha256(std::move(context));
}

Sha256::Sha256(std::unique_ptr<Context> context) : m_context(std::move(context)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
// Defaulted here, where Context is a complete type, because unique_ptr needs the full type to
// delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> bytes) {
  if (EVP_DigestUpdate(m_context->digest.get(), bytes.data(), bytes.size()) != 1) {
    m_context->failed = true;
  }
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (m_context->failed || EVP_DigestFinal_ex(m_context->digest.get(), digest, &length) != 1) {
    return {};
  }
  // The buffer fits the largest EVP digest; only the bytes actually written, 32 for SHA-256,
  // become text.
  return hex_text(std::span(digest, length));
}

}  // namespace ornaway::core
