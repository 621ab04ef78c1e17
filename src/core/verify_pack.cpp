#include "core/verify_pack.h"

#include "base/text_pieces.h"
#include "core/file_digests.h"
#include "core/folder_busy_mark.h"
#include "core/install_state.h"
#include "core/pack_index_fetch.h"
#include "core/recovery.h"

namespace ornaway::core {

namespace {

// The place of an index's path below `liveries_dir` (the index's paths are checked when read).
platform::Path place_of(const platform::Path& liveries_dir, std::string_view path) {
  platform::Path place = liveries_dir;
  for (const std::string_view piece : non_empty_pieces(path, "/"))
    place /= platform::from_utf8(piece);
  return place;
}

}  // namespace

Json to_json(const VerifyReport& report) {
  Json json = Json::object();  // members in byte order of their names
  json["checked"] = report.checked;
  json["damaged"] = report.damaged;
  json["missing"] = report.missing;
  return json;
}

Result<VerifyReport> verify_pack(const PackInfo& pack, const platform::Path& liveries_dir,
                                 const ProgressReport& report_progress,
                                 const BlockingRunner& run_blocking) {
  if (!names_an_index(pack)) return std::unexpected(std::string(NO_INDEX_TEXT));
  if (platform::file_kind(liveries_dir, platform::Links::follow) != platform::FileKind::directory) {
    return std::unexpected(std::string(NOT_INSTALLED_TEXT));
  }
  // Files that an installation is writing would read as damaged: the check waits for none.
  auto busy = FolderBusyMark::claim(liveries_dir);
  if (!busy) return std::unexpected(busy.error());
  // An action that a process left in the middle is finished or undone first: half of it would
  // read as damage.
  if (auto recovered = recover_interrupted_action(liveries_dir); !recovered) {
    return std::unexpected(recovered.error());
  }
  auto state = read_state_for_change(liveries_dir);
  if (!state) return std::unexpected(state.error());
  const auto record = state->find(std::to_string(pack.id));
  if (record == state->end()) return std::unexpected(std::string(NOT_INSTALLED_TEXT));
  if (record->second.version != pack.version) {
    return std::unexpected("La version installée (v" + std::to_string(record->second.version) +
                           ") n'est pas celle du serveur (v" + std::to_string(pack.version) +
                           ") : mets d'abord le pack à jour");
  }
  auto index = fetch_pack_index(pack);
  if (!index) return std::unexpected(index.error());

  std::vector<platform::Path> places;
  std::uint64_t total = 0;
  for (const PackIndexFile& file : index->files) {
    places.push_back(place_of(liveries_dir, file.path));
    total += file.size;
  }
  std::vector<std::optional<std::string>> digests;
  auto hashed = run_blocking([&]() -> Result<void> {
    report_progress("verify", 0, total);
    digests =
        hash_files(places, [&](std::uint64_t done) { report_progress("verify", done, total); });
    return {};
  });
  if (!hashed) return std::unexpected(hashed.error());

  VerifyReport report;
  report.checked = index->files.size();
  for (std::size_t at = 0; at < index->files.size(); ++at) {
    if (!digests[at]) {
      report.missing.push_back(index->files[at].path);
    } else if (*digests[at] != index->files[at].sha256) {
      report.damaged.push_back(index->files[at].path);
    }
  }
  return report;
}

}  // namespace ornaway::core
