#pragma once

// The records that cross the page <-> core boundary and the state file.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace ornaway::core {

using ornaway::Json;

/// One DCS installation under Saved Games.
struct DcsInstall {
  std::string name;
  std::string liveries_dir;
};

/// The manifest entry of the pack to install.
struct PackInfo {
  std::int64_t id = 0;
  std::string name;
  std::int64_t version = 0;
  std::string sha256;
  std::string url;
  std::vector<std::string> liveries;
  std::uint64_t size_bytes = 0;
  /// The pack's index, which servers may publish beside the archive: its address, digest and
  /// size. An index is used only when all three are there.
  std::optional<std::string> index_url;
  std::optional<std::string> index_sha256;
  std::optional<std::uint64_t> index_size_bytes;
};

/// What the state file records of one installed pack.
struct InstalledPack {
  std::string name;
  std::int64_t version = 0;
  std::vector<std::string> liveries;

  bool operator==(const InstalledPack&) const = default;
};

/// A Liveries folder's installed packs, keyed by the pack id's decimal text.
using InstalledState = std::map<std::string, InstalledPack>;

/// Lists of aircraft folder names that are variants of one another.
using AliasGroups = std::vector<std::vector<std::string>>;

Json to_json(const DcsInstall& install);
Json to_json(const InstalledPack& pack);
Json to_json(const InstalledState& state);

}  // namespace ornaway::core
