#include "platform/large_pages.h"

namespace ornaway::platform {

// Large pages on Windows need SeLockMemoryPrivilege, which a player's account does not hold.
void prefer_large_pages(void*, std::size_t) {}

}  // namespace ornaway::platform
