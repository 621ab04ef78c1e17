/*
 * Hashes the bytes with core::Sha256; if that cannot be created, the test fails and the result is
 * empty.
 */
#include "support/sha256_hex.h"

#include <gtest/gtest.h>

#include "core/sha256.h"

namespace ornaway::testing {

std::string sha256_hex(std::string_view bytes) {
  auto digest = core::Sha256::create();
  if (!digest) {
    ADD_FAILURE() << digest.error();
    return {};
  }
  digest->update(bytes);
  return digest->finish();
}

}  // namespace ornaway::testing
