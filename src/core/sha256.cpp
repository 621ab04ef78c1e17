/*
 * Compares digest texts, refusing an empty digest even when the expected text is empty too.
 */
#include "core/sha256.h"

#include "base/ascii.h"

namespace ornaway::core {

bool digest_matches(std::string_view digest, std::string_view expected) {
  return !digest.empty() && equal_ignoring_ascii_case(digest, expected);
}

}  // namespace ornaway::core
