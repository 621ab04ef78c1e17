#include "core/variants.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/ascii.h"
#include "base/livery_reference.h"
#include "core/livery_place.h"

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

using Splitter = std::optional<LiveryReference> (*)(std::string_view);

// The identities of what stands at the places that `listed` names, each split by `split`.
std::vector<platform::FileIdentity> place_identities(const Path& liveries_dir,
                                                     const std::vector<std::string>& listed,
                                                     Splitter split, Links links) {
  std::vector<platform::FileIdentity> found;
  for (const std::string& reference : listed) {
    const auto pieces = split(reference);
    const auto place = pieces ? livery_place(liveries_dir, *pieces) : std::nullopt;
    if (!place) continue;
    if (auto identity = platform::file_identity(*place, links)) found.push_back(*identity);
  }
  return found;
}

bool contains(const std::vector<platform::FileIdentity>& identities,
              const platform::FileIdentity& identity) {
  return std::ranges::find(identities, identity) != identities.end();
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

Result<std::vector<std::string>> duplicate_for_variants(const Path& liveries_dir,
                                                        const std::vector<std::string>& references,
                                                        const AliasGroups& aliases,
                                                        const std::vector<std::string>& claimed) {
  // The folders that hold the pack's liveries, as the file system identifies them, a link left by
  // an older installation followed to its folder. A variant's place that turns out to be one of
  // them (the pack lists the same livery for two variants, a name differs only in a letter case
  // that the file system ignores, or the real folder moved to another variant) keeps its folder;
  // a link there that leads to one of them is the pack's own, made by this or an earlier
  // installation, and may be replaced.
  const auto own_folders =
      place_identities(liveries_dir, references, split_reference, Links::follow);
  // What stands at the places that the other packs' records list.
  const auto claimed_places =
      place_identities(liveries_dir, claimed, split_recorded_reference, Links::do_not_follow);
  const auto is_claimed = [&](const LiveryReference& variant,
                              const std::optional<platform::FileIdentity>& standing) {
    if (standing && contains(claimed_places, *standing)) return true;
    return std::ranges::any_of(claimed, [&](const std::string& reference) {
      const auto pieces = split_recorded_reference(reference);
      return pieces && equal_ignoring_ascii_case(pieces->aircraft, variant.aircraft) &&
             equal_ignoring_ascii_case(pieces->livery, variant.livery);
    });
  };
  // Whether the variant's place may take the pack's link: nothing stands there, or only the
  // pack's own link, which goes first. A file stays for make_junction to report.
  const auto is_free = [&](const LiveryReference& variant, const Path& destination,
                           const std::optional<platform::FileIdentity>& standing) {
    if (is_claimed(variant, standing)) return false;
    if (!standing) return true;
    switch (platform::file_kind(destination, Links::do_not_follow)) {
      case FileKind::link: {
        const auto target = platform::file_identity(destination, Links::follow);
        if (!target || !contains(own_folders, *target)) return false;
        (void)clear_livery_place(liveries_dir, variant, Clearing::link_only);
        return true;
      }
      case FileKind::directory:
        return false;
      default:
        return true;
    }
  };

  std::vector<std::string> left_out;
  for (const std::string& reference : references) {
    const auto pieces = split_reference(reference);
    if (!pieces) continue;
    const auto source = livery_place(liveries_dir, *pieces);
    if (!source || platform::file_kind(*source, Links::follow) != FileKind::directory) continue;

    std::optional<std::string> failure;
    for_each_variant(pieces->aircraft, aliases, [&](const std::string& name) {
      if (failure) return;
      const LiveryReference variant{name, pieces->livery};
      const std::string variant_reference = name + "/" + std::string(pieces->livery);
      const auto destination = livery_place(liveries_dir, variant);
      if (!destination) return;
      if (std::ranges::find(references, variant_reference) != references.end()) return;
      const auto standing = platform::file_identity(*destination, Links::do_not_follow);
      if (standing && contains(own_folders, *standing)) return;
      if (!is_free(variant, *destination, standing)) {
        left_out.push_back(variant_reference);
        return;
      }
      if (auto made = make_junction(*source, *destination); !made) failure = made.error();
    });
    if (failure) return std::unexpected(std::move(*failure));
  }
  return left_out;
}

Result<void> make_junction(const Path& source, const Path& destination) {
  if (auto created = platform::create_directories(destination.parent_path()); !created) {
    return created;
  }
  if (auto linked = platform::create_directory_link(source, destination); !linked) {
    return std::unexpected("Jonction " + platform::to_utf8(destination) + " : " + linked.error());
  }
  return {};
}

}  // namespace ornaway::core
