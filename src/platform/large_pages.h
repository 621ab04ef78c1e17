#pragma once

// Advice to the system about a large buffer that is about to be filled.

#include <cstddef>

namespace ornaway::platform {

/// Asks the system to back the pages of [data, data + size) with large pages where it can: on
/// Linux transparent huge pages (madvise MADV_HUGEPAGE), which spare thousands of page faults
/// while a buffer of tens of megabytes fills; nothing on Windows, whose large pages need a
/// privilege that players' accounts do not have. Advice only: it never fails.
void prefer_large_pages(void* data, std::size_t size);

}  // namespace ornaway::platform
