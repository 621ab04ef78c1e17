/*
 * Turns the journal of a pack action into JSON text and back, and reads, replaces and removes its
 * file in the Liveries folder. format_journal writes every member at every step, and parse_journal
 * demands them all, so the two must change together. Parsing is all or nothing: a missing member,
 * a wrong type, an unknown name or a malformed reference refuses the whole text. read_journal
 * keeps a missing file apart from an unreadable one, since only the first means that there is
 * nothing to recover.
 */
#include "core/install_journal.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/livery_reference.h"
#include "core/file_replacement.h"

namespace ornaway::core {

namespace {

using platform::Path;
using Parsed = nlohmann::json;

// Serves both directions. A step missing here would be written as an empty name, which step_named
// then refuses, leaving a journal that cannot be read back.
constexpr std::array<std::pair<JournalStep, std::string_view>, 6> step_names{{
    {JournalStep::staging, "staging"},
    {JournalStep::swapping, "swapping"},
    {JournalStep::linking, "linking"},
    {JournalStep::purging, "purging"},
    {JournalStep::recorded, "recorded"},
    {JournalStep::reverting, "reverting"},
}};

std::optional<JournalStep> step_named(std::string_view name) {
  for (const auto& [value, text] : step_names) {
    if (text == name) return value;
  }
  return std::nullopt;
}

std::string unreadable_journal_text(const Path& file, const std::string& error) {
  return "Journal d'installation illisible " + platform::to_utf8(file) + " : " + error;
}

// Reads a member that must be there with the type of `T`; false otherwise.
template <typename T>
bool take(const Parsed& object, const char* key, T& value) {
  // find gives end() for a value that is not an object as well, so that case ends here too.
  const auto found = object.find(key);
  if (found == object.end()) return false;
  try {
    // get throws when the types do not match, such as text where a number is wanted, and `value`
    // then keeps what it had. With `T` a JSON value nothing is converted, so the caller must check
    // the type itself.
    value = found->get<T>();
  } catch (const Parsed::exception&) {
    return false;
  }
  return true;
}

bool take_identity(const Parsed& value, platform::FileIdentity& identity) {
  return value.is_object() && take(value, "volume", identity.volume) &&
         take(value, "index", identity.index);
}

bool are_references(const std::vector<std::string>& references) {
  // An empty list passes, as it must: these lists are filled only from the later steps on.
  return std::ranges::all_of(references, [](const std::string& reference) {
    return split_recorded_reference(reference).has_value();
  });
}

}  // namespace

std::string_view journal_step_name(JournalStep step) {
  for (const auto& [value, name] : step_names) {
    if (value == step) return name;
  }
  return {};
}

Path journal_path(const Path& liveries_dir) { return liveries_dir / JOURNAL_FILE; }

std::string format_journal(const Journal& journal) {
  Json object = Json::object();
  object["action"] = journal.action == JournalAction::install ? "install" : "uninstall";
  object["step"] = journal_step_name(journal.step);
  object["key"] = journal.key;
  object["staging"] = journal.staging;
  object["own_roots"] = journal.own_roots;
  object["name"] = journal.name;
  object["version"] = journal.version;
  object["liveries"] = journal.liveries;
  object["aliases"] = journal.aliases;
  Json forgotten = Json::array();
  // Written as an array of small objects, whose "key" and "reference" parse_journal looks up by
  // the same names.
  for (const auto& [key, reference] : journal.forgotten) {
    forgotten.push_back(Json{{"key", key}, {"reference", reference}});
  }
  object["forgotten"] = std::move(forgotten);
  object["new_aircraft"] = journal.new_aircraft;
  Json staged = Json::array();
  for (const StagedLivery& livery : journal.staged) {
    staged.push_back(
        Json{{"reference", livery.reference},
             {"folder", Json{{"volume", livery.folder.volume}, {"index", livery.folder.index}}}});
  }
  object["staged"] = std::move(staged);
  object["free_variant_places"] = journal.free_variant_places;
  object["recorded"] = journal.recorded;
  object["dropped"] = journal.dropped;
  // Text that is not valid UTF-8 gets the replacement character instead of the exception that dump
  // throws by default, which would break off the action. Such a name does not read back as it was.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Journal> parse_journal(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value. Well-formed text such as "[1]" is
  // parsed, and is refused by the object test.
  const Parsed object = Parsed::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  Journal journal;
  std::string action, step;
  Parsed forgotten, staged;
  // Members are required for both actions and at every step, even where they are empty; a journal
  // without one of them is refused, not filled with defaults.
  if (!take(object, "action", action) || !take(object, "step", step) ||
      !take(object, "key", journal.key) || !take(object, "staging", journal.staging) ||
      !take(object, "own_roots", journal.own_roots) || !take(object, "name", journal.name) ||
      !take(object, "version", journal.version) || !take(object, "liveries", journal.liveries) ||
      !take(object, "aliases", journal.aliases) || !take(object, "forgotten", forgotten) ||
      !take(object, "new_aircraft", journal.new_aircraft) || !take(object, "staged", staged) ||
      !take(object, "free_variant_places", journal.free_variant_places) ||
      !take(object, "recorded", journal.recorded) || !take(object, "dropped", journal.dropped)) {
    return std::nullopt;
  }
  // Settled before the choice below, where whatever is not "install" counts as an uninstallation.
  if (action != "install" && action != "uninstall") return std::nullopt;
  journal.action = action == "install" ? JournalAction::install : JournalAction::uninstall;
  const auto parsed_step = step_named(step);
  if (!parsed_step) return std::nullopt;
  journal.step = *parsed_step;
  // take copied these two without a type check, and the loops below need arrays.
  if (!forgotten.is_array() || !staged.is_array()) return std::nullopt;
  for (const Parsed& entry : forgotten) {
    ForgottenReference reference;
    if (!entry.is_object() || !take(entry, "key", reference.key) ||
        !take(entry, "reference", reference.reference)) {
      return std::nullopt;
    }
    journal.forgotten.push_back(std::move(reference));
  }
  for (const Parsed& entry : staged) {
    StagedLivery livery;
    // find is called on objects only. For another value end() fills in, and the is_object test
    // below refuses the entry before the iterator is used.
    const auto folder = entry.is_object() ? entry.find("folder") : entry.end();
    if (!entry.is_object() || !take(entry, "reference", livery.reference) ||
        folder == entry.end() || !take_identity(*folder, livery.folder) ||
        !split_reference(livery.reference)) {
      return std::nullopt;
    }
    journal.staged.push_back(std::move(livery));
  }
  // Every place the journal names is checked as the records' places are before it is used.
  if (!are_references(journal.free_variant_places) || !are_references(journal.dropped) ||
      !std::ranges::all_of(journal.new_aircraft, is_valid_component)) {
    return std::nullopt;
  }
  return journal;
}

Result<std::optional<Journal>> read_journal(const Path& liveries_dir) {
  const Path file = journal_path(liveries_dir);
  // Links are not followed, so a link whose target is gone counts as a journal that cannot be
  // read, not as no journal.
  if (platform::file_kind(file, platform::Links::do_not_follow) == platform::FileKind::none) {
    return std::optional<Journal>();
  }
  // The limit, 16 MiB, bounds what a damaged or foreign file of that name can make the launcher
  // load.
  auto text = platform::read_file(file, JOURNAL_LIMIT);
  if (!text) return std::unexpected(unreadable_journal_text(file, text.error()));
  auto journal = parse_journal(*text);
  if (!journal) return std::unexpected(unreadable_journal_text(file, "contenu inattendu"));
  return journal;
}

// The whole journal is written again each time, so the caller passes its full state and not just
// the new step.
Result<void> write_journal(const Path& liveries_dir, const Journal& journal) {
  return replace_file(journal_path(liveries_dir), format_journal(journal));
}

Result<void> remove_journal(const Path& liveries_dir) {
  return platform::remove_file(journal_path(liveries_dir));
}

}  // namespace ornaway::core
