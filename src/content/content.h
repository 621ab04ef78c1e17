#pragma once

// The page's files, packed into the program when it is built and decompressed one at a time when
// the webview asks for them.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content/packed_file.h"

namespace ornaway::content {

struct File {
  std::string bytes;
  std::string_view mime_type;
};

/// The packaged file at a request path of the page's origin, decompressed. The root ("" or "/")
/// stands for "/index.html". Nothing for a path that the table does not hold.
std::optional<File> find(std::string_view path);

/// Every packaged file, as the build packed it.
std::span<const PackedFile> packed_files();

/// A packed file's bytes; nothing when the stored stream is damaged or does not have the
/// recorded size.
std::optional<std::string> decompress(const PackedFile& file);

/// The MIME type served for a path, from its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace ornaway::content
