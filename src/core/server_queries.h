#pragma once

// The two questions the launcher asks its server: the catalogue and the newest launcher
// version. Both answer the server's JSON as compact text (core/compact_json): the value as it
// was sent, objects with their members in byte order of the keys.

#include <string>
#include <string_view>

#include "core/records.h"
#include "net/http_get.h"

namespace ornaway::core {

/// The longest answer either question reads: far beyond any real catalogue, short of what would
/// strain the memory of a player's machine.
inline constexpr std::size_t LONGEST_ANSWER = 32 * 1000 * 1000;
/// The detail when an answer is longer.
inline constexpr std::string_view ANSWER_TOO_LONG_TEXT = "réponse de plus de 32 Mo";

/// GET <base_url>/api/manifest (every trailing '/' of `base_url` removed first). Fails with
/// "Serveur injoignable : ", "Le serveur a répondu " or "Manifest invalide : " and the detail.
/// `options` may only lower the stall limit (tests).
Result<std::string> fetch_manifest(std::string_view base_url, const net::Options& options = {});

/// GET <base_url>/api/launcher/version. Fails with the client's detail alone, or with
/// "Le serveur a répondu " and the status.
Result<std::string> fetch_launcher_version(std::string_view base_url,
                                           const net::Options& options = {});

}  // namespace ornaway::core
