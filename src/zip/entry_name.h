#pragma once

#include <string>
#include <string_view>

namespace ornaway::zip {

enum class NameEncoding { utf8, code_page_437 };

/// An entry name's bytes as UTF-8 text. UTF-8 names keep their bytes, with U+FFFD for what is not
/// valid UTF-8; IBM code page 437 names have their upper half translated.
std::string decode_entry_name(std::string_view bytes, NameEncoding encoding);

}  // namespace ornaway::zip
