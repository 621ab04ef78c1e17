/*
 * Turns the catalogue into one publication: the manifest text, the files and index texts by pack
 * id, and the launcher's answers. A fault in the catalogue's overall shape fails the build, so
 * read_catalogue runs first and the later code relies on what it checked. Each pack then goes
 * through read_pack, which gives a manifest entry or a reason; a reason becomes a line in the
 * problems and the other packs carry on. Archive and setup file names pass through file_in_folder
 * before their files are used.
 */
#include "catalogue.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "archive_entries.h"
#include "base/json.h"
#include "base/livery_reference.h"
#include "core/sha256.h"
#include "pack_checks.h"
#include "pack_index_builder.h"

namespace ornaway::pack_server {

namespace {

namespace fs = std::filesystem;
// The catalogue as read; what the server publishes is written as `Json`, members in the order
// they are put in.
using CatalogueJson = nlohmann::json;

// `text` between quotation marks. Built by appending: g++ 12 warns wrongly (-Wrestrict) about
// "\"" + std::string when optimising.
std::string in_quotes(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// A file named by the catalogue, which must stay inside the published folder.
std::expected<fs::path, std::string> file_in_folder(const fs::path& folder,
                                                    const CatalogueJson& name,
                                                    std::string_view key) {
  if (!name.is_string()) return std::unexpected(in_quotes(key) + " must be a string");
  const fs::path relative(name.get<std::string>(), fs::path::generic_format);
  // An empty name would stand for the folder itself, and joining a rooted path with operator/
  // would discard the folder.
  if (relative.empty() || relative.has_root_path()) {
    return std::unexpected(in_quotes(key) + " must be a path relative to the folder");
  }
  for (const fs::path& part : relative) {
    // Any ".." part is refused, even where the path would come back inside, as in "a/../b.zip".
    if (part == "..") {
      return std::unexpected(in_quotes(key) + " must stay inside the folder");
    }
  }
  const fs::path file = folder / relative;
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    return std::unexpected(in_quotes(name.get<std::string>()) + " is not a file of the folder");
  }
  // Links are resolved: one that leads out of the folder would publish any file the server may
  // read. The file is then served by its resolved path, which a later change of the link does
  // not move.
  const fs::path resolved = fs::canonical(file, error);
  // The folder is resolved too, since it may itself be reached through a link and the two paths
  // are compared part by part below. The second call is skipped after a failure so that its error
  // is not overwritten.
  const fs::path root = error ? fs::path() : fs::canonical(folder, error);
  if (error) return std::unexpected(in_quotes(name.get<std::string>()) + ": " + error.message());
  // Comparing path parts, not characters, keeps a sibling with a longer name out: for the root
  // /srv/pack, the file /srv/packs/a.zip differs at the second name, although its text starts with
  // the same letters.
  if (std::ranges::mismatch(root, resolved).in1 != root.end()) {
    return std::unexpected(in_quotes(name.get<std::string>()) + " leads outside the folder");
  }
  return resolved;
}

// An empty array passes, so a pack may list no aircraft or no liveries as far as this check goes.
bool is_string_array(const CatalogueJson& value) {
  if (!value.is_array()) return false;
  for (const CatalogueJson& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

// Needs a squadron that read_catalogue has checked, since the tag is read without a test. The pack
// is still unchecked here, so one without a string name is called by its position, counted from 1:
// index 0 gives "pack #1".
std::string pack_label(const CatalogueJson& squadron, const CatalogueJson& pack,
                       std::size_t index) {
  std::string label = "squadron \"" + squadron["tag"].get<std::string>() + "\", ";
  if (pack.is_object() && pack.contains("name") && pack["name"].is_string()) {
    label += "pack \"" + pack["name"].get<std::string>() + "\"";
  } else {
    label += "pack #" + std::to_string(index + 1);
  }
  return label;
}

// A pack that passed its checks. Either index holds the text or index_problem says why there is
// none; build_publication moves the parts out into the publication.
struct PackEntry {
  Json manifest_entry;
  std::int64_t id = 0;
  fs::path archive;
  std::optional<std::string> index;
  std::string index_problem;  ///< why there is no index
};

// finish() reports a failure as an empty string, which is turned into an error here so that an
// empty digest is not published.
std::expected<std::string, std::string> text_digest(std::string_view text) {
  auto sha256 = core::Sha256::create();
  if (!sha256) return std::unexpected(std::move(sha256.error()));
  sha256->update(std::span(text.data(), text.size()));
  std::string digest = sha256->finish();
  if (digest.empty()) return std::unexpected("the SHA-256 digest failed");
  return digest;
}

// Checks the fields first and the archive after them, so a malformed entry is refused before its
// archive is decoded and hashed. The first fault found is the one returned. An id used twice is
// not noticed here, because one call sees one pack; build_publication compares the ids.
std::expected<PackEntry, std::string> read_pack(const fs::path& folder, const CatalogueJson& pack,
                                                std::string_view base_url,
                                                const DigestFunction& digest,
                                                const IndexFunction& index_of) {
  if (!pack.is_object()) return std::unexpected("a pack must be an object");
  const auto field = [&](std::string_view key) -> const CatalogueJson* {
    const auto member = pack.find(key);
    return member == pack.end() ? nullptr : &*member;
  };
  const CatalogueJson* id = field("id");
  const CatalogueJson* version = field("version");
  const CatalogueJson* name = field("name");
  const CatalogueJson* description = field("description");
  const CatalogueJson* aircraft = field("aircraft");
  const CatalogueJson* liveries = field("liveries");
  const CatalogueJson* archive = field("archive");
  if (!id || !signed_integer(*id)) return std::unexpected("\"id\" must be a 64-bit integer");
  if (!name || !name->is_string()) return std::unexpected("\"name\" must be a string");
  // The description is optional, and an explicit null is accepted and copied to the manifest as
  // null.
  if (description && !description->is_string() && !description->is_null()) {
    return std::unexpected("\"description\" must be a string");
  }
  if (!aircraft || !is_string_array(*aircraft)) {
    return std::unexpected("\"aircraft\" must be an array of strings");
  }
  if (!liveries || !is_string_array(*liveries)) {
    return std::unexpected("\"liveries\" must be an array of strings");
  }
  if (!version || !signed_integer(*version)) {
    return std::unexpected("\"version\" must be a 64-bit integer");
  }
  if (!archive) return std::unexpected("\"archive\" is missing");
  auto archive_file = file_in_folder(folder, *archive, "archive");
  if (!archive_file) return std::unexpected(std::move(archive_file.error()));

  auto entries = read_archive_entries(*archive_file);
  if (!entries) return std::unexpected("archive cannot be read: " + entries.error());
  const auto references = liveries->get<std::vector<std::string>>();
  // Here a returned value is the fault and an empty optional means that the archive passed.
  if (auto problem = pack_archive_problem(*entries, references)) {
    return std::unexpected(std::move(*problem));
  }
  auto file_digest = digest(*archive_file);
  if (!file_digest) return std::unexpected("archive cannot be read: " + file_digest.error());

  PackEntry entry{{}, *signed_integer(*id), *archive_file, std::nullopt, {}};
  Json& out = entry.manifest_entry;
  out["id"] = entry.id;
  out["name"] = *name;
  if (description) out["description"] = *description;
  out["aircraft"] = *aircraft;
  out["liveries"] = *liveries;
  out["size_bytes"] = file_digest->size;
  out["version"] = *signed_integer(*version);
  out["sha256"] = file_digest->sha256;
  // The path begins with a slash, so base_url must not end in one. Id 7 gives base_url followed by
  // "/packs/7.zip".
  out["url"] = std::string(base_url) + archive_path(entry.id);

  auto index = index_of(*archive_file, *file_digest);
  std::expected<std::string, std::string> index_digest = std::unexpected(std::string());
  // A missing index and a failed digest of the index end in the same error, and neither leaves the
  // pack out. The three index members are put in together or not at all.
  index_digest = index ? text_digest(*index) : std::unexpected(index.error());
  if (index_digest) {
    out["index_url"] = std::string(base_url) + index_path(entry.id);
    out["index_sha256"] = *index_digest;
    out["index_size_bytes"] = index->size();
    // The move comes last because the digest and the size above are taken from the same text.
    entry.index = std::move(*index);
  } else {
    entry.index_problem = std::move(index_digest.error());
  }
  return entry;
}

// What passes here may be used without further tests: the squadrons with their tag, name and packs
// array, the aliases and the launcher object. The packs themselves are left to read_pack, so that
// one bad pack does not fail the whole catalogue.
std::expected<CatalogueJson, std::string> read_catalogue(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) return std::unexpected("cannot be opened");
  // The last argument turns exceptions off, so malformed text comes back as a discarded value,
  // tested next.
  CatalogueJson catalogue =
      CatalogueJson::parse(std::istreambuf_iterator<char>(input), {}, nullptr, false);
  if (catalogue.is_discarded()) return std::unexpected("is not valid JSON");
  if (!catalogue.is_object()) return std::unexpected("must hold a JSON object");
  if (!catalogue.contains("squadrons") || !catalogue["squadrons"].is_array()) {
    return std::unexpected("\"squadrons\" must be an array");
  }
  for (const CatalogueJson& squadron : catalogue["squadrons"]) {
    // The order matters: contains() guards each lookup after it, because operator[] on a constant
    // object requires the key to exist.
    if (!squadron.is_object() || !squadron.contains("tag") || !squadron["tag"].is_string() ||
        !squadron.contains("name") || !squadron["name"].is_string() ||
        !squadron.contains("packs") || !squadron["packs"].is_array()) {
      return std::unexpected(
          "each squadron must have a string \"tag\", a string \"name\" and an "
          "array \"packs\"");
    }
  }
  // A missing member and an explicit null both arrive as null and mean that there are no aliases.
  const CatalogueJson aliases = catalogue.value("aircraft_aliases", CatalogueJson());
  if (!aliases.is_null()) {
    bool valid = aliases.is_array();
    for (const CatalogueJson& group : aliases) valid = valid && is_string_array(group);
    if (!valid)
      return std::unexpected("\"aircraft_aliases\" must be an array of arrays of strings");
    // Runs after the shape check, since get<std::string>() throws on a value that is not a string.
    for (const CatalogueJson& group : aliases) {
      for (const CatalogueJson& name : group) {
        if (!is_valid_component(name.get<std::string>())) {
          return std::unexpected("alias \"" + printable(name.get<std::string>()) +
                                 "\" is not a plain folder name");
        }
      }
    }
  }
  const CatalogueJson launcher = catalogue.value("launcher", CatalogueJson::object());
  if (!launcher.is_object() || (launcher.contains("version") && !launcher["version"].is_string())) {
    return std::unexpected("\"launcher\" must be an object whose \"version\" is a string");
  }
  return catalogue;
}

}  // namespace

std::string archive_path(std::int64_t id) { return "/packs/" + std::to_string(id) + ".zip"; }

std::string index_path(std::int64_t id) { return "/packs/" + std::to_string(id) + ".index.json"; }

// Replaces quotation marks, backslashes and control characters one for one, so the length stays
// the same: a"b.exe becomes a_b.exe. The cast to unsigned keeps bytes from 0x80 up, as in UTF-8
// names, from counting as negative and so as control characters.
std::string launcher_download_name(const fs::path& launcher_file) {
  std::string name = launcher_file.filename().string();
  for (char& c : name) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return name;
}

std::expected<Publication, std::string> build_publication(const fs::path& folder,
                                                          std::string_view base_url,
                                                          const DigestFunction& digest,
                                                          const IndexFunction& given_index_of) {
  // An empty function stands for the default, pack_index_text. Calling it unreplaced would throw
  // std::bad_function_call.
  const IndexFunction index_of = given_index_of ? given_index_of : IndexFunction(pack_index_text);
  const fs::path catalogue_file = folder / CATALOGUE_FILE;
  auto catalogue = read_catalogue(catalogue_file);
  if (!catalogue) return std::unexpected(std::string(CATALOGUE_FILE) + " " + catalogue.error());

  Publication publication;
  publication.sources.push_back(catalogue_file);
  Json manifest = {{"squadrons", Json::array()}};
  // Declared outside the squadron loop, so an id must be unique across the whole catalogue and not
  // just within its squadron.
  std::map<std::int64_t, std::string> names_by_id;
  for (const CatalogueJson& squadron : (*catalogue)["squadrons"]) {
    Json published = {{"tag", squadron["tag"]}, {"name", squadron["name"]}};
    published["packs"] = Json::array();
    std::size_t index = 0;
    for (const CatalogueJson& pack : squadron["packs"]) {
      const std::string label = pack_label(squadron, pack, index++);
      if (pack.is_object() && pack.contains("archive") && pack["archive"].is_string()) {
        // Recorded before the pack is checked, so the archive of a pack that is left out still
        // counts among the sources, under the name the catalogue gives and with links unresolved.
        publication.sources.push_back(
            folder / fs::path(pack["archive"].get<std::string>(), fs::path::generic_format));
      }
      auto entry = read_pack(folder, pack, base_url, digest, index_of);
      // The first pack with an id keeps it. A pack that was left out never entered the map, so its
      // id stays free for a later one.
      if (entry && names_by_id.contains(entry->id)) {
        entry = std::unexpected("id " + std::to_string(entry->id) + " is already used by pack \"" +
                                names_by_id[entry->id] + "\"");
      }
      if (!entry) {
        publication.problems.push_back(label + " left out: " + entry.error());
        continue;
      }
      // The name is known to be a string because read_pack succeeded.
      names_by_id[entry->id] = pack["name"].get<std::string>();
      publication.archives[entry->id] = entry->archive;
      if (entry->index) {
        publication.indexes[entry->id] = std::move(*entry->index);
      } else {
        publication.problems.push_back(label +
                                       " published without an index: " + entry->index_problem);
      }
      published["packs"].push_back(std::move(entry->manifest_entry));
    }
    // A squadron is published even when all its packs were left out, with an empty array.
    manifest["squadrons"].push_back(std::move(published));
  }
  const CatalogueJson aliases = catalogue->value("aircraft_aliases", CatalogueJson());
  if (!aliases.is_null()) manifest["aircraft_aliases"] = aliases;
  publication.manifest = manifest.dump();

  const CatalogueJson launcher = catalogue->value("launcher", CatalogueJson::object());
  // Without a version the answer stays unset, which differs from an answer with an empty version.
  if (launcher.contains("version")) {
    publication.launcher_version_answer = CatalogueJson{{"version", launcher["version"]}}.dump();
  }
  if (launcher.contains("file")) {
    if (launcher["file"].is_string()) {
      publication.sources.push_back(
          folder / fs::path(launcher["file"].get<std::string>(), fs::path::generic_format));
    }
    // A setup file that fails the check is reported as a problem and the packs are still
    // published.
    auto file = file_in_folder(folder, launcher["file"], "file");
    if (file) {
      publication.launcher_file = *file;
      // Kept beside the resolved path because a link's target may have another file name than the
      // one in the catalogue.
      publication.launcher_named =
          folder / fs::path(launcher["file"].get<std::string>(), fs::path::generic_format);
    } else {
      publication.problems.push_back("launcher download left out: " + file.error());
    }
  }
  return publication;
}

}  // namespace ornaway::pack_server
