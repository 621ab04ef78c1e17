#include "core/staged_change.h"

#include <algorithm>

#include "base/livery_reference.h"
#include "core/carry_over.h"
#include "core/disk_space.h"
#include "core/install_state.h"
#include "core/livery_place.h"
#include "core/livery_swap.h"
#include "core/pack_download.h"
#include "core/variants.h"

namespace ornaway::core {

namespace {

using platform::FileIdentity;
using platform::FileKind;
using platform::Links;
using platform::Path;

void tell(const StepObserver& observe, std::string_view step) {
  if (observe) observe(step);
}

// The journal's action, carried through its steps.
class Runner {
 public:
  Runner(const Path& liveries_dir, Journal& journal, const StagingArea& area,
         const StepObserver& observe)
      : m_liveries_dir(liveries_dir), m_journal(journal), m_area(area), m_observe(observe) {}

  // From the journal's step to the end; undoes everything on a failure.
  Result<void> forward() {
    if (m_journal.step == JournalStep::swapping) {
      if (auto swapped = swap_every_livery(); !swapped) return revert(swapped.error());
      // A removal by file has swapped in what is left of each folder for the player; it links
      // nothing, and what it drops is known already.
      const JournalStep next = m_journal.action == JournalAction::uninstall ? JournalStep::purging
                                                                            : JournalStep::linking;
      if (auto moved = advance(next); !moved) return revert(moved.error());
    }
    if (m_journal.step == JournalStep::linking) {
      if (auto linked = link_variants(); !linked) return revert(linked.error());
      if (auto moved = advance(JournalStep::purging); !moved) return revert(moved.error());
    }
    if (m_journal.step == JournalStep::purging) {
      for (const std::string& reference : m_journal.dropped) {
        const auto pieces = split_recorded_reference(reference);
        if (!pieces) continue;
        if (auto aside = set_aside(m_liveries_dir, m_area, *pieces); !aside) {
          if (m_journal.action == JournalAction::install) return revert(aside.error());
          // A removal does not wait for the program that holds a file in the folder: it deletes
          // it where it stands, as far as that goes.
          remove_livery_dir(m_liveries_dir, reference);
        }
        tell(m_observe, "set aside " + reference);
      }
      if (auto recorded = write_record(); !recorded) return revert(recorded.error());
      tell(m_observe, "state written");
      (void)advance(JournalStep::recorded);
    }
    clean_up();
    return {};
  }

  // Puts back everything the action changed, in the reverse order; answers `failure`.
  Result<void> revert(std::string failure) {
    if (m_journal.step != JournalStep::reverting) (void)advance(JournalStep::reverting);
    bool complete = true;
    for (const std::string& reference : m_journal.free_variant_places) {
      const auto pieces = split_recorded_reference(reference);
      const auto place = pieces ? livery_place(m_liveries_dir, *pieces) : std::nullopt;
      if (place && platform::file_kind(*place, Links::do_not_follow) == FileKind::link) {
        complete = platform::remove_link(*place).has_value() && complete;
      }
    }
    for (auto reference = m_journal.dropped.rbegin(); reference != m_journal.dropped.rend();
         ++reference) {
      if (const auto pieces = split_recorded_reference(*reference)) {
        complete = put_back(m_liveries_dir, m_area, *pieces).has_value() && complete;
      }
    }
    for (auto livery = m_journal.staged.rbegin(); livery != m_journal.staged.rend(); ++livery) {
      complete = swap_back(m_liveries_dir, m_area, *livery).has_value() && complete;
      tell(m_observe, "swapped back " + livery->reference);
    }
    for (const std::string& aircraft : m_journal.new_aircraft) {
      const Path folder = m_liveries_dir / platform::from_utf8(aircraft);
      const auto entries = platform::list_directory(folder);
      if (entries && entries->empty()) (void)platform::remove_empty_directory(folder);
    }
    // What could not be put back stays described by the journal, for the next action.
    if (complete) clean_up();
    return std::unexpected(std::move(failure));
  }

  void clean_up() {
    (void)m_area.remove();
    tell(m_observe, "cleaned");
    (void)remove_journal(m_liveries_dir);
  }

 private:
  Result<void> advance(JournalStep step) {
    m_journal.step = step;
    auto written = write_journal(m_liveries_dir, m_journal);
    if (written) tell(m_observe, journal_step_name(step));
    return written;
  }

  Result<void> swap_every_livery() {
    for (const StagedLivery& livery : m_journal.staged) {
      if (const auto pieces = split_reference(livery.reference)) {
        const Path aircraft = m_liveries_dir / platform::from_utf8(pieces->aircraft);
        if (auto created = platform::create_directories(aircraft); !created) {
          return std::unexpected(platform::to_utf8(aircraft) + " : " + created.error());
        }
      }
      if (auto swapped = swap_in(m_liveries_dir, m_area, livery, m_observe); !swapped)
        return swapped;
      tell(m_observe, "swapped " + livery.reference);
    }
    // The variant places where nothing stands: a link made there is this action's own.
    m_journal.free_variant_places.clear();
    for (const std::string& reference : expand_liveries(m_journal.liveries, m_journal.aliases)) {
      if (std::ranges::find(m_journal.liveries, reference) != m_journal.liveries.end()) continue;
      const auto pieces = split_reference(reference);
      const auto place = pieces ? livery_place(m_liveries_dir, *pieces) : std::nullopt;
      if (place && platform::file_kind(*place, Links::do_not_follow) == FileKind::none) {
        m_journal.free_variant_places.push_back(reference);
      }
    }
    return {};
  }

  Result<void> link_variants() {
    auto state = read_state_for_change(m_liveries_dir);
    if (!state) return std::unexpected(state.error());
    std::vector<std::string> previous;
    std::vector<std::string> claimed;
    for (const auto& [key, pack] : *state) {
      auto& list = key == m_journal.key ? previous : claimed;
      list.insert(list.end(), pack.liveries.begin(), pack.liveries.end());
    }
    // A link to one of the pack's folders is its own, made before an interruption too, and is
    // made again.
    auto left_out =
        duplicate_for_variants(m_liveries_dir, m_journal.liveries, m_journal.aliases, claimed);
    if (!left_out) return std::unexpected(left_out.error());
    tell(m_observe, "linked");

    // A variant left out is still one of the new version's places: what stands there is not the
    // pack's, so the purge leaves it as it leaves it out of the record.
    const std::vector<std::string> expanded =
        expand_liveries(m_journal.liveries, m_journal.aliases);
    m_journal.recorded = expanded;
    std::erase_if(m_journal.recorded, [&](const std::string& reference) {
      return std::ranges::find(*left_out, reference) != left_out->end();
    });

    // The previous record's liveries that the new one lacks go, but a folder that a reference of
    // the new list also names (spelled in another letter case on a file system that ignores it,
    // or reached through one of the new list's links) has just been put in place and stays; so
    // does one that another pack's record lists.
    std::vector<FileIdentity> kept = places_of_other_packs(m_liveries_dir, *state, m_journal.key);
    for (const std::string& reference : expanded) {
      const auto pieces = split_recorded_reference(reference);
      const auto place = pieces ? livery_place(m_liveries_dir, *pieces) : std::nullopt;
      if (!place) continue;
      if (auto identity = platform::file_identity(*place, Links::follow)) kept.push_back(*identity);
    }
    std::vector<std::string> dropped;
    for (const std::string& reference : previous) {
      if (std::ranges::binary_search(expanded, reference)) continue;
      // What is left of a dropped livery for the player has been swapped in: it stays.
      if (std::ranges::any_of(m_journal.staged, [&](const StagedLivery& livery) {
            return livery.reference == reference;
          })) {
        continue;
      }
      dropped.push_back(reference);
    }
    m_journal.dropped = removable_references(m_liveries_dir, dropped, kept);
    return {};
  }

  Result<void> write_record() {
    auto state = read_state_for_change(m_liveries_dir);
    if (!state) return std::unexpected(state.error());
    for (const auto& [key, reference] : m_journal.forgotten) {
      if (const auto found = state->find(key); found != state->end()) {
        std::erase(found->second.liveries, reference);
      }
    }
    if (m_journal.action == JournalAction::install) {
      state->insert_or_assign(m_journal.key,
                              InstalledPack{m_journal.name, m_journal.version, m_journal.recorded});
    } else {
      state->erase(m_journal.key);
    }
    return write_state(m_liveries_dir, *state);
  }

  const Path& m_liveries_dir;
  Journal& m_journal;
  const StagingArea& m_area;
  const StepObserver& m_observe;
};

// Whether `folder` holds nothing at all, folders included.
bool is_empty_folder(const Path& folder) {
  const auto entries = platform::list_directory(folder);
  return entries && entries->empty();
}

// The files of `files` below the livery folder `folder` ("Aircraft/Livery"), as paths below it.
std::set<std::string> own_files_in(const PackFiles& files, const std::string& folder) {
  std::set<std::string> own;
  for (const auto& [path, sha256] : files.files) {
    if (path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/') {
      own.insert(path.substr(folder.size() + 1));
    }
  }
  return own;
}

std::string file_at_livery_place_text(const Path& place) {
  return "Un fichier se trouve à la place du dossier de la livrée : " + platform::to_utf8(place);
}

}  // namespace

Result<StagedInstall> StagedInstall::begin(const Path& liveries_dir, const PackInfo& pack,
                                           const AliasGroups& aliases, StagedOptions options) {
  StagingArea area = StagingArea::plan(liveries_dir, pack.liveries);
  Journal journal;
  journal.action = JournalAction::install;
  journal.step = JournalStep::staging;
  journal.key = std::to_string(pack.id);
  journal.staging = area.name();
  journal.own_roots = area.own_roots();
  journal.name = pack.name;
  journal.version = pack.version;
  journal.liveries = pack.liveries;
  journal.aliases = aliases;
  // The journal first: an interruption between the two then finds the area named, and removes it.
  if (auto written = write_journal(liveries_dir, journal); !written)
    return std::unexpected(written.error());
  if (auto created = area.create(); !created) {
    (void)area.remove();
    (void)remove_journal(liveries_dir);
    return std::unexpected(created.error());
  }
  tell(options.observe_step, journal_step_name(JournalStep::staging));
  return StagedInstall(liveries_dir, std::move(journal), std::move(area), std::move(options));
}

StagedInstall::StagedInstall(StagedInstall&& other) noexcept
    : m_liveries_dir(std::move(other.m_liveries_dir)),
      m_journal(std::move(other.m_journal)),
      m_area(std::move(other.m_area)),
      m_options(std::move(other.m_options)),
      m_open(std::exchange(other.m_open, false)),
      m_left_behind(std::move(other.m_left_behind)) {}

StagedInstall::~StagedInstall() {
  if (m_open) abandon();
}

ExtractionTarget StagedInstall::target() const {
  return {.root = [this](std::string_view aircraft) { return m_area.new_tree(aircraft); },
          .liveries = m_journal.liveries,
          .cancel = m_options.cancel};
}

Result<void> StagedInstall::unpack(zip::Archive& archive, std::size_t first) {
  if (cancelled()) return abandon_cancelled();
  tell(m_options.observe_step, "unpacking");
  std::uint64_t size = 0;
  std::vector<std::size_t> indices;
  for (std::size_t index = first; index < archive.entry_count(); ++index) {
    const std::uint64_t entry = archive.record(index).uncompressed_size;
    size = entry > UINT64_MAX - size ? UINT64_MAX : size + entry;
    indices.push_back(index);
  }
  auto unpacked = check_free_space(m_liveries_dir, with_margin(size));
  if (unpacked) {
    EntryWriter writer(target());
    unpacked = extract_entries(archive, std::move(indices), writer);
  }
  if (!unpacked) abandon();
  return unpacked;
}

Result<void> StagedInstall::drop_unpacked() {
  auto cleared = m_area.clear_new_trees();
  if (!cleared) abandon();
  return cleared;
}

Result<void> StagedInstall::abandon_cancelled() {
  abandon();
  return std::unexpected(std::string(CANCELLED_TEXT));
}

std::vector<ForgottenReference> StagedInstall::references_to_links_replaced() const {
  auto state = read_state_for_change(m_liveries_dir);
  if (!state) return {};
  std::vector<ForgottenReference> named;
  for (const StagedLivery& livery : m_journal.staged) {
    const auto pieces = split_reference(livery.reference);
    const auto place = pieces ? livery_place(m_liveries_dir, *pieces) : std::nullopt;
    if (!place || platform::file_kind(*place, Links::do_not_follow) != FileKind::link) continue;
    const auto link = platform::file_identity(*place, Links::do_not_follow);
    for (const auto& [key, pack] : *state) {
      if (key == m_journal.key) continue;
      for (const std::string& listed : pack.liveries) {
        const auto listed_pieces = split_recorded_reference(listed);
        const auto listed_place =
            listed_pieces ? livery_place(m_liveries_dir, *listed_pieces) : std::nullopt;
        if (link && listed_place &&
            platform::file_identity(*listed_place, Links::do_not_follow) == link) {
          named.push_back({key, listed});
        }
      }
    }
  }
  return named;
}

void StagedInstall::abandon() {
  m_open = false;
  (void)m_area.remove();
  (void)remove_journal(m_liveries_dir);
}

Result<void> StagedInstall::strip_dropped(const std::vector<std::string>& previous,
                                          const PackFiles& files) {
  const std::vector<std::string> expanded = expand_liveries(m_journal.liveries, m_journal.aliases);
  for (const std::string& reference : previous) {
    if (std::ranges::binary_search(expanded, reference)) continue;
    const auto pieces = split_reference(reference);
    const auto place = pieces ? livery_place(m_liveries_dir, *pieces) : std::nullopt;
    if (!place || platform::file_kind(*place, Links::do_not_follow) != FileKind::directory)
      continue;
    // The area may lie on another volume than a linked aircraft folder: such a livery goes whole.
    const Path aircraft = m_liveries_dir / platform::from_utf8(pieces->aircraft);
    if (platform::file_kind(aircraft, Links::do_not_follow) != FileKind::directory) continue;
    const std::string folder = std::string(pieces->aircraft) + "/" + std::string(pieces->livery);
    const Path staged = m_area.staged(*pieces);
    if (platform::file_kind(staged, Links::do_not_follow) != FileKind::none) continue;
    if (auto created = platform::create_directories(staged); !created) {
      abandon();
      return created;
    }
    if (auto carried = carry_over(*place, staged, own_files_in(files, folder)); !carried) {
      abandon();
      return carried;
    }
    if (is_empty_folder(staged) && files.folders.contains(folder)) {
      (void)platform::remove_empty_directory(staged);
      continue;
    }
    const auto identity = platform::file_identity(staged, Links::do_not_follow);
    if (!identity) continue;
    m_journal.staged.push_back({reference, *identity});
  }
  return {};
}

Result<void> StagedInstall::finish() {
  if (cancelled()) return abandon_cancelled();
  tell(m_options.observe_step, "unpacked");
  // Each staged livery, once (two references may name one folder where letter case is ignored),
  // with what its old folder holds beyond the new version.
  for (const std::string& reference : m_journal.liveries) {
    const auto pieces = split_reference(reference);
    if (!pieces) continue;
    const Path staged = m_area.staged(*pieces);
    if (platform::file_kind(staged, Links::do_not_follow) != FileKind::directory) continue;
    const auto identity = platform::file_identity(staged, Links::do_not_follow);
    if (!identity) continue;
    if (std::ranges::any_of(m_journal.staged, [&](const StagedLivery& livery) {
          return livery.folder == *identity;
        })) {
      continue;
    }
    const auto place = livery_place(m_liveries_dir, *pieces);
    switch (platform::file_kind(*place, Links::do_not_follow)) {
      case FileKind::directory:
        if (auto carried = carry_over(*place, staged, m_left_behind[reference]); !carried) {
          abandon();
          return carried;
        }
        break;
      case FileKind::none:
      case FileKind::link:  // set aside as a link: the pack gets a real folder there
        break;
      default:
        abandon();
        return std::unexpected(file_at_livery_place_text(*place));
    }
    const std::string aircraft(pieces->aircraft);
    if (platform::file_kind(m_liveries_dir / platform::from_utf8(aircraft), Links::follow) ==
            FileKind::none &&
        std::ranges::find(m_journal.new_aircraft, aircraft) == m_journal.new_aircraft.end()) {
      m_journal.new_aircraft.push_back(aircraft);
    }
    m_journal.staged.push_back({reference, *identity});
  }
  tell(m_options.observe_step, "carried");
  m_journal.forgotten = references_to_links_replaced();

  // The last moment a cancel stops the installation: once the request can no longer be taken,
  // the flag no longer changes.
  if (m_options.before_swap) m_options.before_swap();
  if (cancelled()) return abandon_cancelled();
  m_journal.step = JournalStep::swapping;
  if (auto written = write_journal(m_liveries_dir, m_journal); !written) {
    abandon();
    return written;
  }
  tell(m_options.observe_step, journal_step_name(JournalStep::swapping));
  m_open = false;
  return Runner(m_liveries_dir, m_journal, m_area, m_options.observe_step).forward();
}

Result<void> remove_staged(const Path& liveries_dir, const std::string& key,
                           const std::vector<std::string>& references,
                           const StepObserver& observe) {
  const StagingArea area = StagingArea::plan(liveries_dir, references);
  Journal journal;
  journal.action = JournalAction::uninstall;
  journal.step = JournalStep::purging;
  journal.key = key;
  journal.staging = area.name();
  journal.own_roots = area.own_roots();
  journal.dropped = references;
  if (auto written = write_journal(liveries_dir, journal); !written) return written;
  if (auto created = area.create(); !created) {
    (void)area.remove();
    (void)remove_journal(liveries_dir);
    return created;
  }
  tell(observe, journal_step_name(JournalStep::purging));
  return Runner(liveries_dir, journal, area, observe).forward();
}

Result<void> remove_staged_by_file(const Path& liveries_dir, const std::string& key,
                                   const std::vector<std::string>& references,
                                   const PackFiles& files, const StepObserver& observe) {
  const StagingArea area = StagingArea::plan(liveries_dir, references);
  Journal journal;
  journal.action = JournalAction::uninstall;
  journal.step = JournalStep::staging;
  journal.key = key;
  journal.staging = area.name();
  journal.own_roots = area.own_roots();
  if (auto written = write_journal(liveries_dir, journal); !written) return written;
  const auto give_up = [&](std::string failure) {
    (void)area.remove();
    (void)remove_journal(liveries_dir);
    return std::unexpected(std::move(failure));
  };
  if (auto created = area.create(); !created) return give_up(created.error());
  tell(observe, "staging");

  for (const std::string& reference : references) {
    const auto pieces = split_recorded_reference(reference);
    const auto place = pieces ? livery_place(liveries_dir, *pieces) : std::nullopt;
    if (!place) continue;
    if (platform::file_kind(*place, Links::do_not_follow) != FileKind::directory) {
      // A link (a variant's) goes as a link; nothing there is nothing to do.
      journal.dropped.push_back(reference);
      continue;
    }
    // What the pack wrote in this folder stays behind; everything else is carried into the
    // folder that takes its place.
    const std::string folder = std::string(pieces->aircraft) + "/" + std::string(pieces->livery);
    const std::set<std::string> own = own_files_in(files, folder);
    const Path staged = area.staged(*pieces);
    if (auto created = platform::create_directories(staged); !created) {
      return give_up(created.error());
    }
    if (auto carried = carry_over(*place, staged, own); !carried) return give_up(carried.error());
    // A folder the pack made goes when nothing is left in it; the player's own stays, empty.
    if (is_empty_folder(staged) && files.folders.contains(folder)) {
      (void)platform::remove_empty_directory(staged);
      journal.dropped.push_back(reference);
      continue;
    }
    const auto identity = platform::file_identity(staged, Links::do_not_follow);
    if (!identity) return give_up("Dossier illisible : " + platform::to_utf8(staged));
    journal.staged.push_back({reference, *identity});
  }
  journal.step = journal.staged.empty() ? JournalStep::purging : JournalStep::swapping;
  if (auto written = write_journal(liveries_dir, journal); !written) {
    return give_up(written.error());
  }
  tell(observe, journal_step_name(journal.step));
  return Runner(liveries_dir, journal, area, observe).forward();
}

Result<void> resume_journal(const Path& liveries_dir, Journal journal,
                            const StepObserver& observe) {
  const auto area = StagingArea::named(liveries_dir, journal.staging, journal.own_roots);
  if (!area) {
    return std::unexpected("Journal d'installation illisible " +
                           platform::to_utf8(journal_path(liveries_dir)) + " : contenu inattendu");
  }
  Runner runner(liveries_dir, journal, *area, observe);
  switch (journal.step) {
    case JournalStep::staging:
      // Nothing outside the area has changed yet.
      runner.clean_up();
      return {};
    case JournalStep::reverting: {
      auto reverted = runner.revert("");
      if (platform::file_kind(journal_path(liveries_dir), Links::do_not_follow) == FileKind::none) {
        return {};
      }
      return std::unexpected("Reprise impossible de l'installation interrompue : " +
                             platform::to_utf8(journal_path(liveries_dir)));
    }
    default: {
      auto finished = runner.forward();
      if (finished) return {};
      // Undone instead; the text says why it could not be finished.
      if (platform::file_kind(journal_path(liveries_dir), Links::do_not_follow) == FileKind::none) {
        return {};
      }
      return std::unexpected("Reprise impossible de l'installation interrompue : " +
                             finished.error());
    }
  }
}

}  // namespace ornaway::core
