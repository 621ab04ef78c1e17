#pragma once

// One page file as the build packed it: brotli-compressed bytes held in the program.

#include <cstddef>
#include <span>
#include <string_view>

namespace ornaway::content {

struct PackedFile {
  std::string_view path;                      ///< from the content root, with a leading "/"
  std::span<const unsigned char> compressed;  ///< brotli stream of the whole file
  std::size_t size;                           ///< the file's size before compression
};

}  // namespace ornaway::content
