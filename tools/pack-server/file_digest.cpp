#include "file_digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>

#include "base/hex_text.h"

namespace ornaway::pack_server {

namespace {

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::expected<FileDigest, std::string> digest_file(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) return std::unexpected("cannot open the file: " + std::string(std::strerror(errno)));

  const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected("cannot start a SHA-256 digest");
  }
  FileDigest digest;
  std::array<char, 1 << 16> block{};
  while (input) {
    input.read(block.data(), block.size());
    const auto count = static_cast<std::size_t>(input.gcount());
    EVP_DigestUpdate(context.get(), block.data(), count);
    digest.size += count;
  }
  if (input.bad()) return std::unexpected("cannot read the file");

  std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), value.data(), &length);
  digest.sha256 = hex_text(std::span(value.data(), length));
  return digest;
}

}  // namespace ornaway::pack_server
