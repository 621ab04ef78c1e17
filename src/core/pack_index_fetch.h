#pragma once

// The index that a pack's manifest entry names, fetched and trusted only as far as the manifest
// vouches for it: its size and SHA-256 must be the manifest's, and it must describe the very
// archive whose digest the manifest gives.

#include <chrono>
#include <string_view>

#include "base/pack_index.h"
#include "core/records.h"
#include "net/http_get.h"

namespace ornaway::core {

/// The texts' labels: the index could not be fetched, or it is not the one the manifest names.
inline constexpr std::string_view INDEX_UNREACHABLE_TEXT = "Index du pack injoignable : ";
inline constexpr std::string_view INDEX_INVALID_TEXT = "Index du pack invalide : ";

/// Whether `pack` names an index: an address, a digest and a size, the size within
/// MAX_PACK_INDEX_BYTES.
bool names_an_index(const PackInfo& pack);

/// GETs the index at `pack.index_url` (the pack must name one), reading no more than its size.
/// Fails with INDEX_UNREACHABLE_TEXT and the client's text or the status, or with
/// INDEX_INVALID_TEXT and why: another size or digest than the manifest's, an index the reader
/// refuses, or one of another archive than `pack.sha256`.
Result<PackIndex> fetch_pack_index(const PackInfo& pack,
                                   std::chrono::milliseconds stall_limit = net::STALL_LIMIT);

}  // namespace ornaway::core
