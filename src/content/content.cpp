/*
 * Looks a request path up in the packed table, decompresses the match and pairs it with a MIME
 * type; an unknown path and a damaged stream both give nothing.
 */
#include "content/content.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace ornaway::content {

std::optional<std::string> decompress(const PackedFile& file) {
  std::string bytes(file.size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written, so a stream shorter
  // than recorded is caught below.
  std::size_t decoded_size = bytes.size();
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded_size,
                              reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) return std::nullopt;
  return bytes;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> types{{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".png", "image/png"},
      {".json", "application/json"},
  }};
  for (const auto& [extension, type] : types) {
    // The match is case-sensitive: "/A.PNG" falls through to the default.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<File> find(std::string_view path) {
  // Rewritten before the lookup, so the root also takes its MIME type from ".html".
  if (path.empty() || path == "/") path = "/index.html";
  const auto files = packed_files();
  const auto packed = std::ranges::find(files, path, &PackedFile::path);
  if (packed == files.end()) return std::nullopt;
  auto bytes = decompress(*packed);
  if (!bytes) return std::nullopt;
  return File{std::move(*bytes), mime_type_for(path)};
}

}  // namespace ornaway::content
