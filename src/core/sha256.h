#pragma once

// An incremental SHA-256 digest, fed chunk by chunk as a download arrives.

#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace ornaway::core {

class Sha256 {
 public:
  /// A fresh digest; fails only when the crypto library cannot provide one.
  static Result<Sha256> create();

  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::span<const char> bytes);
  /// Finishes the digest: 64 lower-case hexadecimal digits, or an empty text when the library
  /// failed on the way (which then matches no expected digest).
  std::string finish();

 private:
  struct Context;
  explicit Sha256(std::unique_ptr<Context> context);
  std::unique_ptr<Context> m_context;
};

/// Whether a digest's text equals the expected one, ignoring ASCII letter case.
bool digest_matches(std::string_view digest, std::string_view expected);

}  // namespace ornaway::core
