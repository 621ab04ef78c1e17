/*
 * Feeds the file block by block to the digest and counts the same bytes for the size, so both
 * describe one read.
 */
#include "file_digest.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/sha256.h"

namespace ornaway::pack_server {

std::expected<FileDigest, std::string> digest_file(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) return std::unexpected("cannot open the file: " + std::string(std::strerror(errno)));

  // The launcher's own digest, so that both sides compute it the same way on each system.
  auto sha256 = core::Sha256::create();
  if (!sha256) return std::unexpected("cannot start a SHA-256 digest: " + sha256.error());
  FileDigest digest;
  std::array<char, 1 << 16> block{};
  while (input) {
    input.read(block.data(), block.size());
    // The last read usually comes up short and ends the loop, but its bytes still count: 100000
    // bytes arrive as 65536 and 34464.
    const auto count = static_cast<std::size_t>(input.gcount());
    sha256->update(std::span<const char>(block.data(), count));
    digest.size += count;
  }
  // Reaching the end sets failbit too, so only badbit tells a real read error.
  if (input.bad()) return std::unexpected("cannot read the file");
  digest.sha256 = sha256->finish();
  if (digest.sha256.empty()) return std::unexpected("the SHA-256 digest failed");
  return digest;
}

}  // namespace ornaway::pack_server
