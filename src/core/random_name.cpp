/*
 * Takes eight bytes from std::random_device, one call for each, and spells them as two hexadecimal
 * digits apiece.
 */
#include "core/random_name.h"

#include <array>
#include <random>

#include "base/hex_text.h"

namespace ornaway::core {

std::string random_name() {
  std::random_device source;
  std::array<unsigned char, 8> bytes;
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(source());
  return hex_text(bytes);
}

}  // namespace ornaway::core
