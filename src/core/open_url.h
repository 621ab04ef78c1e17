#pragma once

#include <string>

#include "core/records.h"

namespace ornaway::core {

/// Opens an http:// or https:// address in the user's default browser without waiting for it.
/// Any other text, including an upper-case scheme or a leading space, fails with
/// "URL invalide"; a failure of the system fails with the system's error text.
Result<void> open_url(const std::string& url);

}  // namespace ornaway::core
