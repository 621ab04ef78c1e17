#include "core/variants.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/livery_reference.h"

namespace ornaway::core {

namespace {

using platform::FileKind;
using platform::Links;
using platform::Path;

// Calls `visit` with every valid alias name of the groups that hold `aircraft`, other than the
// names that match `aircraft` itself, in group order; a name in two such groups comes twice.
void for_each_variant(std::string_view aircraft, const AliasGroups& aliases,
                      const std::function<void(const std::string&)>& visit) {
  for (const auto& group : aliases) {
    const bool holds_aircraft = std::ranges::any_of(
        group, [&](const std::string& name) { return equal_ignoring_ascii_case(name, aircraft); });
    if (!holds_aircraft) continue;
    for (const std::string& name : group) {
      if (is_valid_component(name) && !equal_ignoring_ascii_case(name, aircraft)) visit(name);
    }
  }
}

Path livery_path(const Path& liveries_dir, std::string_view aircraft, std::string_view livery) {
  return liveries_dir / platform::from_utf8(aircraft) / platform::from_utf8(livery);
}

}  // namespace

std::vector<std::string> expand_liveries(const std::vector<std::string>& references,
                                         const AliasGroups& aliases) {
  std::vector<std::string> expanded;
  for (const std::string& reference : references) {
    expanded.push_back(reference);
    const auto pieces = split_reference(reference);
    if (!pieces) continue;
    for_each_variant(pieces->aircraft, aliases, [&](const std::string& name) {
      expanded.push_back(name + "/" + std::string(pieces->livery));
    });
  }
  std::ranges::sort(expanded);
  const auto duplicates = std::ranges::unique(expanded);
  expanded.erase(duplicates.begin(), duplicates.end());
  return expanded;
}

Result<void> duplicate_for_variants(const Path& liveries_dir,
                                    const std::vector<std::string>& references,
                                    const AliasGroups& aliases) {
  // The folders that hold the pack's liveries, as the file system identifies them, a link left by
  // an older installation followed to its folder. A variant's place that turns out to be one of
  // them (the pack lists the same livery for two variants, a name differs only in a letter case
  // that the file system ignores, or the real folder moved to another variant) keeps its folder.
  std::vector<platform::FileIdentity> own_folders;
  for (const std::string& reference : references) {
    const auto pieces = split_reference(reference);
    if (!pieces) continue;
    const Path folder = livery_path(liveries_dir, pieces->aircraft, pieces->livery);
    if (auto identity = platform::file_identity(folder, Links::follow)) {
      own_folders.push_back(*identity);
    }
  }
  const auto is_own_folder = [&](const std::string& variant_reference, const Path& destination) {
    if (std::ranges::find(references, variant_reference) != references.end()) return true;
    const auto identity = platform::file_identity(destination, Links::do_not_follow);
    return identity && std::ranges::find(own_folders, *identity) != own_folders.end();
  };

  for (const std::string& reference : references) {
    const auto pieces = split_reference(reference);
    if (!pieces) continue;
    const Path source = livery_path(liveries_dir, pieces->aircraft, pieces->livery);
    if (platform::file_kind(source, Links::follow) != FileKind::directory) continue;

    std::optional<std::string> failure;
    for_each_variant(pieces->aircraft, aliases, [&](const std::string& name) {
      if (failure) return;
      const Path destination = livery_path(liveries_dir, name, pieces->livery);
      if (is_own_folder(name + "/" + std::string(pieces->livery), destination)) return;
      if (auto made = make_junction(source, destination); !made) failure = made.error();
    });
    if (failure) return std::unexpected(std::move(*failure));
  }
  return {};
}

Result<void> make_junction(const Path& source, const Path& destination) {
  // What an older installation left here goes: a link as a link, a physical copy with its
  // contents. Neither failure matters now; creating the link below reports what still stands.
  switch (platform::file_kind(destination, Links::do_not_follow)) {
    case FileKind::link:
      (void)platform::remove_link(destination);
      break;
    case FileKind::directory:
      (void)platform::remove_tree(destination);
      break;
    default:
      break;
  }
  if (auto created = platform::create_directories(destination.parent_path()); !created) {
    return created;
  }
  if (auto linked = platform::create_directory_link(source, destination); !linked) {
    return std::unexpected("Jonction " + platform::to_utf8(destination) + " : " + linked.error());
  }
  return {};
}

}  // namespace ornaway::core
