#pragma once

// The two questions the launcher asks its server: the catalogue and the newest launcher
// version. Both answer the server's JSON as it was sent, objects with their members in byte
// order of the keys.

#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"

namespace ornaway::core {

/// GET <base_url>/api/manifest (every trailing '/' of `base_url` removed first). Fails with
/// "Serveur injoignable : ", "Le serveur a répondu " or "Manifest invalide : " and the detail.
Result<Json> fetch_manifest(std::string_view base_url);

/// GET <base_url>/api/launcher/version. Fails with the client's detail alone, or with
/// "Le serveur a répondu " and the status.
Result<Json> fetch_launcher_version(std::string_view base_url);

/// One JSON value filling the whole text (no byte order mark, nothing after it), or nothing.
/// Objects come out with their members in byte order of the keys, a repeated key keeping its
/// last value; integers that fit 64 bits stay exact.
std::optional<Json> parse_server_json(std::string_view text);

}  // namespace ornaway::core
