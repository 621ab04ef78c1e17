/*
 * Builds the JSON objects for installs, installed packs and the state; the state overload calls
 * the pack overload for each entry, so an empty state gives an empty object, not null.
 */
#include "core/records.h"

namespace ornaway::core {

Json to_json(const DcsInstall& install) {
  Json object = Json::object();
  object["name"] = install.name;
  object["liveries_dir"] = install.liveries_dir;
  return object;
}

Json to_json(const InstalledPack& pack) {
  Json object = Json::object();
  object["name"] = pack.name;
  object["version"] = pack.version;
  object["liveries"] = pack.liveries;
  return object;
}

Json to_json(const InstalledState& state) {
  Json object = Json::object();
  for (const auto& [key, pack] : state) object[key] = to_json(pack);
  return object;
}

}  // namespace ornaway::core
