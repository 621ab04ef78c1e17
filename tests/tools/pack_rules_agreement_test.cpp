// The pack server must never publish what the launcher refuses to install, and must refuse no
// less: each table goes through the launcher's own check and the server's own check, and both
// must give the expected verdict.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive_entries.h"
#include "base/livery_reference.h"
#include "catalogue.h"
#include "core/extract_zip.h"
#include "file_digest.h"
#include "pack_checks.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Bit 11 of a ZIP entry's general-purpose flags (0x800) declares its name to be UTF-8.
constexpr std::uint16_t utf8_name_flag = 1 << 11;

enum class Verdict { accepted, refused };

// Names in these tables hold NUL and control characters, so traces show them in printable form.
std::string shown(const std::string& name) { return pack_server::printable(name); }

// --- Archive entry names: the same archive goes to the launcher's extraction and to the server's
// reading and checks.

struct EntryCase {
  std::string name;
  Verdict launcher;
  Verdict server;  // stricter only where a publisher has more to keep to
};

// A refusal must carry the dangerous-path message. Extraction that fails for another reason also
// returns refused, but the expectation then fails the test, so a row cannot pass because of an
// unrelated error.
Verdict launcher_verdict_on_entry(const fs::path& archive, const fs::path& liveries) {
  const auto extracted = core::extract_zip(archive, liveries);
  if (extracted) return Verdict::accepted;
  EXPECT_TRUE(extracted.error().starts_with("Chemin dangereux dans l'archive : "))
      << extracted.error();
  return Verdict::refused;
}

Verdict server_verdict_on_entry(const fs::path& archive) {
  const auto entries = pack_server::read_archive_entries(archive);
  // An unreadable archive fails the test even in rows that expect a refusal. The message is
  // evaluated only when the expectation fails, so error() is not called on a good result.
  EXPECT_TRUE(entries) << entries.error();
  if (!entries) return Verdict::refused;
  for (const auto& entry : *entries) {
    // One bad name is enough to refuse the whole archive.
    if (pack_server::entry_name_problem(entry.name)) return Verdict::refused;
  }
  return Verdict::accepted;
}

TEST(PackRulesAgreement, OnArchiveEntryNames) {
  const auto both = [](std::string name, Verdict verdict) {
    return EntryCase{std::move(name), verdict, verdict};
  };
  const auto ok = Verdict::accepted;
  const auto no = Verdict::refused;
  // The launcher's own names are refused only at the top, with or without a leading "Liveries/":
  // ".ornaway.json" is refused, "F-16C_50/Skin/.ornaway.json" accepted. Short names such as
  // "ORNAWA~1.JSO" follow the same rule. Dots are refused only as a whole ".." part, so "a..b.dds"
  // and "..." pass. The s suffix keeps the NUL in "a\0.dds", which a plain literal would cut to
  // "a". The two verdicts differ just for a leading slash or backslash, which the server alone
  // refuses.
  const std::vector<EntryCase> cases = {
      both("F-16C_50/Skin/a.dds", ok),
      both("Liveries/F-16C_50/Skin/a.dds", ok),
      both("liveries\\F-16C_50\\Skin\\a.dds", ok),
      both("F-16C_50//Skin///a.dds", ok),
      both("F-16C_50/Skin/a..b.dds", ok),
      both("F-16C_50/.../a.dds", ok),
      both("F-16C_50/Skin/caf\xC3\xA9 \xC2\xA0.dds", ok),
      both("F-16C_50/Skin/.ornaway.json", ok),
      both("F-16C_50/ORNAWA~1.JSO", ok),
      both("Liveries/", ok),
      both("../x.dds", no),
      both("F-16C_50/../../x.dds", no),
      both("..\\x.dds", no),
      both("Liveries/../x.dds", no),
      both("F-16C_50/Skin/..", no),
      both("C:/Windows/x.dds", no),
      both("F-16C_50/Skin/a.dds:stream", no),
      both("F-16C_50/Skin/a\x01.dds", no),
      both("F-16C_50/Skin/a\0.dds"s, no),
      both("F-16C_50/Skin/a\x1F.dds", no),
      both("F-16C_50/Skin/a\x7F.dds", no),
      both("F-16C_50/Skin/a\xC2\x80.dds", no),
      both("F-16C_50/Skin/a\xC2\x9F.dds", no),
      both(".ornaway.json", no),
      both(".ORNAWAY.JSON", no),
      both(".Ornaway.json.bak.1", no),
      both("Liveries/.ornaway.lock", no),
      both(".ornaway/F-16C_50/Skin/a.dds", no),
      both("ORNAWA~1.JSO", no),
      both("Liveries\\ornawa~2", no),
      {"/F-16C_50/Skin/a.dds", ok, no},
      {"\\F-16C_50\\Skin\\a.dds", ok, no},
      both("/../x.dds", no),
  };
  for (const EntryCase& entry : cases) {
    SCOPED_TRACE(shown(entry.name));
    // A fresh folder for each case, so that nothing extracted by an earlier one can affect the
    // verdict.
    TemporaryFolder folder;
    const fs::path archive = folder / "pack.zip";
    zip_writer::write_zip(archive,
                          {{.name = entry.name, .data = "livery", .flags = utf8_name_flag}});
    EXPECT_EQ(launcher_verdict_on_entry(archive, folder / "Liveries"), entry.launcher);
    EXPECT_EQ(server_verdict_on_entry(archive), entry.server);
  }
}

// --- Entries against the pack's own livery folders: the launcher's check of each entry of a pack
// with these references, and the server's check of the pack.

TEST(PackRulesAgreement, OnEntriesOutsideThePacksLiveryFolders) {
  const std::vector<std::string> liveries = {"F-16C_50/Tiger", "A-10C/Hog"};
  struct Case {
    std::string name;
    bool is_folder;
    Verdict verdict;
  };
  const auto ok = Verdict::accepted;
  const auto no = Verdict::refused;
  // A file must lie inside one of the two liveries, while a folder entry may also be one of their
  // parents: "F-16C_50/" passes and "F-16C_50/readme.txt" does not. "F-16C_50/Tiger" is refused as
  // a file and accepted as a folder. Comparison is exact in case and spaces, aircraft and livery
  // must belong together ("A-10C/Tiger" is refused), and one leading "Liveries/" is dropped, not
  // two.
  const std::vector<Case> cases = {
      {"F-16C_50/Tiger/a.dds", false, ok},
      {"Liveries/A-10C/Hog/Sub/b.dds", false, ok},
      {"F-16C_50\\Tiger\\c.dds", false, ok},
      {"F-16C_50/Tiger/", true, ok},
      {"F-16C_50/", true, ok},
      {"F-16C_50/Tiger/Deep/", true, ok},
      {"Liveries/", true, ok},
      {"F-16C_50/Lion/a.dds", false, no},
      {"F-16C_50/Lion/", true, no},
      {"F-16C_50/readme.txt", false, no},
      {"F-16C_50/Tiger", false, no},
      {"readme.txt", false, no},
      {"A-10C/Tiger/a.dds", false, no},
      {"f-16c_50/tiger/a.dds", false, no},
      {"F-16C_50/Tiger /a.dds", false, no},
      {"Other/", true, no},
      {"Liveries/Liveries/F-16C_50/Tiger/a.dds", false, no},
  };
  // Only the verdict matters here, so the root function gives an empty path.
  const core::ExtractionTarget target{.root = [](std::string_view) { return fs::path(); },
                                      .liveries = liveries};
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    const auto checked = core::checked_entry_path(entry.name, entry.is_folder, target);
    // Checks the reason too: a refusal for anything other than lying outside the pack fails the
    // test.
    if (!checked) {
      EXPECT_TRUE(checked.error().starts_with(core::ENTRY_OUTSIDE_PACK_TEXT)) << checked.error();
    }
    EXPECT_EQ(checked ? ok : no, entry.verdict);
    // Each livery gets a file of its own, leaving the entry under test as the one thing that
    // varies between cases.
    const std::vector<pack_server::ArchiveEntry> entries = {
        {"F-16C_50/Tiger/description.lua", false},
        {"A-10C/Hog/description.lua", false},
        {entry.name, entry.is_folder}};
    EXPECT_EQ(pack_server::pack_archive_problem(entries, liveries) ? no : ok, entry.verdict);
  }
}

// --- Folder names: alias names as they are, and each half of a livery reference.

struct FolderNameCase {
  std::string name;
  Verdict verdict;
};

const std::vector<FolderNameCase>& folder_name_cases() {
  // Shared by the reference test and the alias test, so a new row is tried in both. Names made
  // only of dots and spaces are refused (". .. "), but "..x" passes. The reserved names begin with
  // the dot, so "ORNAWAY" and "x.ornaway.json" are free to use.
  static const std::vector<FolderNameCase> cases = {
      {"F-16C_50", Verdict::accepted},
      {"F-16C bl.50", Verdict::accepted},
      {".hidden", Verdict::accepted},
      {"..x", Verdict::accepted},
      {"caf\xC3\xA9\xC2\xA0", Verdict::accepted},
      {"ORNAWAY", Verdict::accepted},
      {"x.ornaway.json", Verdict::accepted},
      {"", Verdict::refused},
      {".", Verdict::refused},
      {"..", Verdict::refused},
      {" ", Verdict::refused},
      {". .. ", Verdict::refused},
      {"a/b", Verdict::refused},
      {"a\\b", Verdict::refused},
      {"C:", Verdict::refused},
      {"a:b", Verdict::refused},
      {"a\0b"s, Verdict::refused},
      {"a\tb", Verdict::refused},
      {"a\x7F", Verdict::refused},
      {"a\xC2\x85", Verdict::refused},
      {"\xC2\x9F", Verdict::refused},
      {".ornaway.json", Verdict::refused},
      {".ornaway.json.tmp", Verdict::refused},
      {".ORNAWAY.lock", Verdict::refused},
      {".ornaway", Verdict::refused},
      {"ORNAWA~1.JSO", Verdict::refused},
      {"ornawa~2", Verdict::refused},
  };
  return cases;
}

Verdict launcher_verdict_on_reference(const std::string& reference) {
  return split_reference(reference) ? Verdict::accepted : Verdict::refused;
}

// With no entries in the archive even a good reference must yield a problem, so the verdict comes
// from the wording. The two endings below blame the reference itself; a problem with another
// ending means that the reference passed, as for "F-16C_50/.hidden".
Verdict server_verdict_on_reference(const std::string& reference) {
  const std::vector<std::string> liveries = {reference};
  const auto problem = pack_server::pack_archive_problem({}, liveries);
  EXPECT_TRUE(problem);
  return problem && (problem->ends_with("is not of the form Aircraft/LiveryName") ||
                     problem->ends_with("takes the name of the launcher's own files"))
             ? Verdict::refused
             : Verdict::accepted;
}

TEST(PackRulesAgreement, OnLiveryReferences) {
  // Wrong numbers of parts, which the table of single names does not cover.
  std::vector<FolderNameCase> references = {
      {"F-16C_50", Verdict::refused},
      {"F-16C_50/Skin/More", Verdict::refused},
      {"F-16C_50//Skin", Verdict::refused},
      {"/", Verdict::refused},
  };
  // Each name is tried as the livery and as the aircraft: the empty name gives "F-16C_50/" and
  // "/Skin", both refused. With 27 names that makes 54 references besides the 4 above.
  for (const FolderNameCase& piece : folder_name_cases()) {
    references.push_back({"F-16C_50/" + piece.name, piece.verdict});
    references.push_back({piece.name + "/Skin", piece.verdict});
  }
  for (const FolderNameCase& reference : references) {
    SCOPED_TRACE(shown(reference.name));
    EXPECT_EQ(launcher_verdict_on_reference(reference.name), reference.verdict);
    EXPECT_EQ(server_verdict_on_reference(reference.name), reference.verdict);
  }
}

// The server reads aliases from its catalogue; the launcher takes an alias as a folder name.
Verdict server_verdict_on_alias(const std::string& alias) {
  TemporaryFolder folder;
  // The inner arrays are spelled out because nlohmann::json would turn a braced list of
  // string-first pairs into an object.
  const nlohmann::json catalogue = {
      {"squadrons", nlohmann::json::array()},
      {"aircraft_aliases", nlohmann::json::array({nlohmann::json::array({"F-16C_50", alias})})}};
  write_text(folder / std::string(pack_server::CATALOGUE_FILE), catalogue.dump());
  const auto publication =
      pack_server::build_publication(folder.path(), "http://127.0.0.1", pack_server::digest_file);
  if (publication) return Verdict::accepted;
  // The catalogue holds nothing else to object to, and a failure with another ending fails the
  // test instead of passing for a refusal.
  EXPECT_TRUE(publication.error().ends_with("is not a plain folder name")) << publication.error();
  return Verdict::refused;
}

TEST(PackRulesAgreement, OnAircraftAliasNames) {
  for (const FolderNameCase& alias : folder_name_cases()) {
    SCOPED_TRACE(shown(alias.name));
    // The launcher's side is its component check called directly, without a catalogue.
    EXPECT_EQ(is_valid_component(alias.name) ? Verdict::accepted : Verdict::refused, alias.verdict);
    EXPECT_EQ(server_verdict_on_alias(alias.name), alias.verdict);
  }
}

}  // namespace
}  // namespace ornaway::testing
