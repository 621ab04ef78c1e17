/*
 * Takes the low eight bits of successive std::mt19937 outputs, a sequence that the C++ standard
 * fixes for a given seed.
 */
#include <random>

#include "support/run_tool.h"

namespace ornaway::testing {

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

}  // namespace ornaway::testing
