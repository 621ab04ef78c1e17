#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace ornaway::pack_server {

struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;  ///< 64 lower-case hexadecimal digits
};

/// Reads a file once, in blocks, for its size and SHA-256 digest.
std::expected<FileDigest, std::string> digest_file(const std::filesystem::path& file);

}  // namespace ornaway::pack_server
