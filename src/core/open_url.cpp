#include "core/open_url.h"

#include "platform/platform.h"

namespace ornaway::core {

Result<void> open_url(const std::string& url) {
  // Byte-exact and case-sensitive: only the two web schemes reach the system's opener, which
  // would otherwise hand files, mail addresses or custom schemes to their own programs.
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return std::unexpected(std::string("URL invalide"));
  }
  return platform::open_web_address(url);
}

}  // namespace ornaway::core
