// What an installation or a removal may touch: only what the pack being handled put there,
// whatever a manifest, an archive, a state file or the file system holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>

#include "core/folder_busy_mark.h"
#include "core/install_fixture.h"
#include "core/install_pack.h"
#include "core/install_state.h"
#include "support/fifo.h"
#include "support/process.h"

namespace ornaway::core {
namespace {

using namespace install_testing;
using testing::read_text;
using testing::write_text;
using Snapshot = std::map<std::string, std::string>;
using testing::snapshot_of;

// Drops the entries that a pack installed under aircraft folder `aircraft` and the launcher's
// own files, leaving what no installation of that pack may change.
Snapshot without_pack_and_launcher_files(Snapshot entries, std::string_view aircraft) {
  // These are prefix matches on paths relative to the parent of DCS. With aircraft "P",
  // "DCS/Liveries/P" and "DCS/Liveries/P/L/x.dds" go while "DCS/Liveries/A-10C/Other" stays. Any
  // other aircraft whose name begins with P would go too, so a test must pick a name that no
  // bystander shares.
  std::erase_if(entries, [&](const auto& entry) {
    const std::string_view name = entry.first;
    return name.starts_with("DCS/Liveries/" + std::string(aircraft)) ||
           name.starts_with("DCS/Liveries/.ornaway");
  });
  return entries;
}

// Surrounds the pack under test with bystanders: game files outside Liveries, another pack's
// livery and two liveries of the player's own. Tests compare snapshots taken before and after an
// action, so a bystander that is changed, added or lost shows up.
class PlayerFiles : public InstallPack {
 protected:
  void SetUp() override {
    InstallPack::SetUp();
    write_text(dcs() / "Config/options.lua", "options");
    write_text(dcs() / "Scripts/Hooks/mine.lua", "hook");
    write_text(livery("A-10C/Other/description.lua"), "another pack's livery");
    write_text(livery("A-10C/MyOwnWork/description.lua"), "the player's own livery");
    write_text(livery("F-16C/MyOwnWork/description.lua"), "the player's own livery");
    // Pack 99 has a record for A-10C/Other, while the two MyOwnWork folders are in no record. The
    // tests thus cover both kinds of folder to spare: one that the state file assigns to another
    // pack, and one known from the disk alone.
    ASSERT_TRUE(write_state(liveries(), {{"99", {"Other", 1, {"A-10C/Other"}}}}));
  }

  fs::path dcs() const { return liveries().parent_path(); }
  // Starts one level above DCS, so that a path climbing out of Liveries with ".." still lands
  // inside the snapshot.
  Snapshot saved_games() const { return snapshot_of(dcs().parent_path()); }

  testing::Invocation uninstall(std::int64_t id) {
    return testing::invoke("uninstall_pack",
                           {{"packId", id}, {"liveriesDir", liveries().string()}});
  }
};

// Names that cut or bend a path: a NUL makes the system read the path only up to it.
const std::vector<std::string> hostile_names{
    std::string("\0", 1),
    std::string("..\0/x", 5),
    std::string("A-10C\0", 6),
    std::string("\0/..", 4),
    "x\x1fy",
    "line\nbreak",
    "\x7f",
    "next\xC2\x85line",
    "..",
    "A-10C/..",
};

// One pack id takes each name through four routes in turn. Removal, the purge during an update,
// and the livery list with its aliases must succeed and pass over the name; an archive entry
// bearing it must make the installation fail.
TEST_F(PlayerFiles, HostileNamesChangeNothingOutsideThePackWhateverTheirRoute) {
  std::int64_t id = 1;
  for (const std::string& name : hostile_names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    // Taken afresh for each name, with P filtered out, because the earlier names leave P/L
    // installed and their packs recorded.
    const Snapshot before = without_pack_and_launcher_files(saved_games(), "P");

    // A state record: removal.
    InstalledState state = read_state(liveries());
    // The name stands alone, as an aircraft folder, and as a livery below a real aircraft. With
    // "..", for example, the record lists "..", "../x" and "A-10C/..", which would lead to DCS, a
    // sibling of Liveries, and Liveries itself.
    state.insert_or_assign(std::to_string(id),
                           InstalledPack{"Evil", 1, {name, name + "/x", "A-10C/" + name}});
    ASSERT_TRUE(write_state(liveries(), state));
    // A record with unusable paths must not leave the pack impossible to remove: the command
    // succeeds and the record goes.
    const auto removed = uninstall(id);
    ASSERT_TRUE(removed.answer) << removed.answer.error();
    EXPECT_FALSE(read_state(liveries()).contains(std::to_string(id)));

    // The update's purge of what a previous record listed.
    state = read_state(liveries());
    // The removal above took the record away, so it is planted again as version 1. Installing
    // version 2 then counts as an update and has an old list to purge.
    state.insert_or_assign(std::to_string(id), InstalledPack{"Evil", 1, {name, "A-10C/" + name}});
    ASSERT_TRUE(write_state(liveries(), state));
    const std::string bytes = testing::archive_bytes({{"P/L/x.dds", "pack"}});
    auto installed = install(publish(id, 2, bytes, {"P/L"}));
    ASSERT_TRUE(installed.answer) << installed.answer.error();

    // The pack's own livery list, and alias groups that name the aircraft.
    const Json pack = publish(id, 3, bytes, {"P/L", name + "/x", "A-10C/" + name, name});
    // The name appears on both sides of an alias group, as the variant of P and as the aircraft
    // that P is a variant of, and also glued to a real aircraft's name.
    installed = install(pack, Json(AliasGroups{{"P", name}, {"P", "A-10C" + name}, {name, "P"}}));
    ASSERT_TRUE(installed.answer) << installed.answer.error();
    installed = install(publish(id, 4, bytes, {"P/L"}), Json(AliasGroups{{"P", name}}));
    ASSERT_TRUE(installed.answer) << installed.answer.error();

    // An archive entry.
    const std::string raw = "P/" + name + "/x.dds";
    // The refusal does not depend on where the path would end up: with "A-10C/.." the entry
    // P/A-10C/../x.dds would resolve to P/x.dds, inside the pack's own folder, and is still
    // refused.
    installed = install(publish(id, 5, testing::archive_bytes({{raw, "evil"}}), {"P/L"}));
    ASSERT_FALSE(installed.answer);
    EXPECT_EQ(installed.answer.error(), "Chemin dangereux dans l'archive : " + raw);

    EXPECT_EQ(without_pack_and_launcher_files(saved_games(), "P"), before);
    EXPECT_EQ(read_state(liveries()).at("99"), (InstalledPack{"Other", 1, {"A-10C/Other"}}));
    ++id;
  }
}

// The names include other letter cases and a short 8.3 form, which can name the same file on some
// file systems. The planted content would give pack 1 version 999 and ownership of the player's
// livery and pack 99's, so the state file is compared byte for byte.
TEST_F(PlayerFiles, AnArchiveCarryingTheLaunchersOwnFilesIsRefusedBeforeTheyAreWritten) {
  const std::string state_before = read_text(state_path(liveries()));
  const Snapshot before = saved_games();
  for (const char* raw : {".ornaway.json", "Liveries/.ORNAWAY.json", ".ornaway.lock",
                          ".ornaway.json.bak/x", ".Ornaway.json.tmp", "ORNAWA~1.JSO"}) {
    SCOPED_TRACE(raw);
    const std::string bytes = testing::archive_bytes(
        {{"F-16C/Evil/x.dds", "x"}, {raw, R"({"1": {"name": "x", "version": 999, "liveries":
          ["F-16C/MyOwnWork", "A-10C/Other"]}})"}});
    const auto installed = install(publish(1, 1, bytes, {"F-16C/Evil"}));
    ASSERT_FALSE(installed.answer);
    EXPECT_EQ(installed.answer.error(), std::string("Chemin dangereux dans l'archive : ") + raw);
    EXPECT_EQ(read_text(state_path(liveries())), state_before);
  }
  Snapshot after = saved_games();
  // The valid entry comes first in the archive and may have been unpacked before the refusal, so
  // leftovers under F-16C/Evil are tolerated, as is the lock file. The state file stays in the
  // comparison.
  std::erase_if(after, [](const auto& entry) {
    return entry.first.starts_with("DCS/Liveries/F-16C/Evil") ||
           entry.first == "DCS/Liveries/.ornaway.lock";
  });
  EXPECT_EQ(after, before);
}

TEST_F(PlayerFiles, TheLaunchersOwnNamesAreNeitherAircraftNorLiveryNames) {
  // As alias names they would make folders at the state file's names, after which no write of
  // the state would succeed; as livery names they name nothing the launcher may touch.
  const Strings own_names = {".ornaway.json", ".ornaway.json.tmp", ".ORNAWAY.lock", "ORNAWA~1.JSO",
                             "ornawa~2"};
  // Each name is tried as a variant of aircraft A and as a livery below A, beside the one valid
  // reference A/L.
  AliasGroups groups;
  Strings references = {"A/L"};
  for (const std::string& name : own_names) {
    groups.push_back({"A", name});
    references.push_back("A/" + name);
  }
  Snapshot before = saved_games();
  const std::string bytes = testing::archive_bytes({{"A/L/x.dds", "pack"}});
  // The second round matters: version 2 can be recorded only if the first left no folder where the
  // state or its temporary file has to go.
  for (std::int64_t version = 1; version <= 2; ++version) {
    const auto installed = install(publish(1, version, bytes, references), Json(groups));
    ASSERT_TRUE(installed.answer) << installed.answer.error();
  }
  Snapshot after = saved_games();
  for (const char* name : {"DCS/Liveries/.ornaway.json", "DCS/Liveries/.ornaway.lock"}) {
    before.erase(name);
    after.erase(name);
  }
  // erase returns the number of entries removed, so each line also proves that the entry was
  // there. Once these three are gone the snapshots must be equal, which rules out a folder made
  // from one of the reserved names.
  EXPECT_EQ(after.erase("DCS/Liveries/A"), 1);
  EXPECT_EQ(after.erase("DCS/Liveries/A/L"), 1);
  EXPECT_EQ(after.erase("DCS/Liveries/A/L/x.dds"), 1);
  EXPECT_EQ(after, before);
  EXPECT_EQ(read_state(liveries()).at("1").version, 2);

  ASSERT_TRUE(uninstall(1).answer);
  EXPECT_FALSE(fs::exists(livery("A")));
  EXPECT_TRUE(fs::is_regular_file(state_path(liveries())));
}

TEST_F(PlayerFiles, AVariantPlaceHeldByThePlayerOrAnotherPackIsKeptAndLeftOutOfTheRecord) {
  // Of the three variant places, B/L is a real folder, C/L is a link to someone else's livery and
  // D/L is free. Only D/L may be linked and recorded.
  write_text(livery("B/L/description.lua"), "the player's own B/L");
  write_text(livery("Other/L/description.lua"), "another pack's L");
  fs::create_directories(livery("C"));
  fs::create_directory_symlink(livery("Other/L"), livery("C/L"));

  const auto installed =
      install(publish(1, 1, testing::archive_bytes({{"A/L/x.dds", "pack"}}), {"A/L"}),
              Json(AliasGroups{{"A", "B", "C", "D"}}));
  ASSERT_TRUE(installed.answer) << installed.answer.error();
  EXPECT_EQ(read_text(livery("B/L/description.lua")), "the player's own B/L");
  EXPECT_EQ(fs::read_symlink(livery("C/L")), livery("Other/L"));
  EXPECT_EQ(fs::read_symlink(livery("D/L")), livery("A/L"));
  EXPECT_EQ(read_state(liveries()).at("1").liveries, (Strings{"A/L", "D/L"}));

  // Removal follows the record, A/L and D/L, and takes the aircraft folders D and A once they are
  // empty. B/L and C/L were left out of the record, so they survive.
  ASSERT_TRUE(uninstall(1).answer);
  EXPECT_EQ(read_text(livery("B/L/description.lua")), "the player's own B/L");
  EXPECT_EQ(read_text(livery("C/L/description.lua")), "another pack's L");
  // symlink_status looks at the entry itself. A plain exists would follow a link and report a
  // dangling one as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("D"))));
  EXPECT_FALSE(fs::exists(livery("A")));
}

TEST_F(PlayerFiles, AnUpdateKeepsWhatReplacedOneOfItsVariantLinks) {
  // Pack 1 links F-16C_bl52/Viper to its F-16C_50/Viper. Then either pack 2, whose own livery is
  // F-16C_bl52/Viper, puts its folder there, or the player replaces the link with a folder of
  // their own. Pack 1's update keeps that folder and stops recording the place.
  const AliasGroups groups{{"F-16C_50", "F-16C_bl52"}};
  // The file's content is the version number, so reading x.dds later tells which version is on the
  // disk.
  const auto publish_a = [&](std::int64_t version) {
    return publish(1, version,
                   testing::archive_bytes({{"F-16C_50/Viper/x.dds", std::to_string(version)}}),
                   {"F-16C_50/Viper"});
  };
  struct Case {
    const char* name;
    std::function<void()> replace_the_link;
    std::map<std::string, Strings> records_after_the_update;
  };
  const std::vector<Case> cases{
      {"another pack",
       [&] {
         const auto installed =
             install(publish(2, 1, testing::archive_bytes({{"F-16C_bl52/Viper/x.dds", "B"}}),
                             {"F-16C_bl52/Viper"}));
         ASSERT_TRUE(installed.answer) << installed.answer.error();
         // The link is gone: pack 1's record no longer names the place, pack 2's does.
         EXPECT_EQ(read_state(liveries()).at("1").liveries, Strings{"F-16C_50/Viper"});
       },
       {{"1", {"F-16C_50/Viper"}}, {"2", {"F-16C_bl52/Viper"}}, {"99", {"A-10C/Other"}}}},
      {"the player",
       [&] {
         // fs::remove takes the link and not the folder behind it. Unlike the other case, no
         // command runs here, so pack 1's record still names the place when its update starts, and
         // just the disk shows that the link is gone.
         fs::remove(livery("F-16C_bl52/Viper"));
         write_text(livery("F-16C_bl52/Viper/x.dds"), "B");
       },
       {{"1", {"F-16C_50/Viper"}}, {"99", {"A-10C/Other"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty Liveries folder, since the one before leaves its folder at
    // the variant's place and that would keep the link from being made.
    fs::remove_all(liveries());
    ASSERT_TRUE(write_state(liveries(), {{"99", {"Other", 1, {"A-10C/Other"}}}}));
    auto installed = install(publish_a(1), Json(groups));
    ASSERT_TRUE(installed.answer) << installed.answer.error();
    ASSERT_TRUE(fs::is_symlink(livery("F-16C_bl52/Viper")));
    c.replace_the_link();

    installed = install(publish_a(2), Json(groups));
    ASSERT_TRUE(installed.answer) << installed.answer.error();
    EXPECT_FALSE(fs::is_symlink(livery("F-16C_bl52/Viper")));
    EXPECT_EQ(read_text(livery("F-16C_bl52/Viper/x.dds")), "B");
    EXPECT_EQ(read_text(livery("F-16C_50/Viper/x.dds")), "2");
    std::map<std::string, Strings> records;
    for (const auto& [key, pack] : read_state(liveries())) records[key] = pack.liveries;
    EXPECT_EQ(records, c.records_after_the_update);

    ASSERT_TRUE(uninstall(1).answer);
    EXPECT_EQ(read_text(livery("F-16C_bl52/Viper/x.dds")), "B");
    EXPECT_FALSE(fs::exists(livery("F-16C_50")));
  }
  // Pack 2's removal takes its own folder: no other record names it.
  fs::remove_all(livery("F-16C_bl52"));
  // The last case ended with pack 1 removed, so version 3 is a fresh installation that makes the
  // link again. Pack 2 then replaces it with a real folder.
  ASSERT_TRUE(install(publish_a(3), Json(groups)).answer);
  ASSERT_TRUE(install(publish(2, 1, testing::archive_bytes({{"F-16C_bl52/Viper/x.dds", "B"}}),
                              {"F-16C_bl52/Viper"}))
                  .answer);
  ASSERT_TRUE(uninstall(2).answer);
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("F-16C_bl52"))));
  EXPECT_EQ(read_text(livery("F-16C_50/Viper/x.dds")), "3");
}

TEST_F(PlayerFiles, AFolderThatTwoPacksRecordStaysUntilTheLastOfThemLetsItGo) {
  const std::string shared = testing::archive_bytes({{"S/Shared/x.dds", "shared"}});
  ASSERT_TRUE(install(publish(1, 1,
                              testing::archive_bytes(
                                  {{"S/Shared/x.dds", "shared"}, {"S/One/x.dds", "one"}}),
                              {"S/Shared", "S/One"}))
                  .answer);
  ASSERT_TRUE(install(publish(2, 1, shared, {"S/Shared"})).answer);

  ASSERT_TRUE(uninstall(1).answer);
  EXPECT_FALSE(fs::exists(livery("S/One")));
  EXPECT_EQ(read_text(livery("S/Shared/x.dds")), "shared");
  EXPECT_FALSE(read_state(liveries()).contains("1"));

  // Both packs record the folder again, this time so that pack 2 gives it up through an update
  // instead of a removal.
  ASSERT_TRUE(install(publish(1, 2, shared, {"S/Shared"})).answer);
  // Pack 2's update drops the folder, which pack 1 still lists: it stays.
  ASSERT_TRUE(
      install(publish(2, 2, testing::archive_bytes({{"S/Two/x.dds", "two"}}), {"S/Two"})).answer);
  EXPECT_EQ(read_text(livery("S/Shared/x.dds")), "shared");

  ASSERT_TRUE(uninstall(1).answer);
  EXPECT_FALSE(fs::exists(livery("S/Shared")));
  EXPECT_EQ(read_state(liveries()).at("2").liveries, Strings{"S/Two"});
}

TEST_F(PlayerFiles, NothingIsWrittenThroughALinkBelowAnAircraftFolder) {
  write_text(livery("Other/Skin/description.lua"), "another livery");
  const Snapshot other_before = snapshot_of(livery("Other"));

  // A link at one of the pack's own places goes, as a link; the pack gets a real folder.
  fs::create_directories(livery("A"));
  fs::create_directory_symlink(livery("Other/Skin"), livery("A/L"));
  auto installed =
      install(publish(1, 1, testing::archive_bytes({{"A/L/description.lua", "pack"}}), {"A/L"}));
  ASSERT_TRUE(installed.answer) << installed.answer.error();
  EXPECT_FALSE(fs::is_symlink(livery("A/L")));
  EXPECT_EQ(read_text(livery("A/L/description.lua")), "pack");

  // A link inside a livery folder, and a link at a file's place, are refused.
  fs::create_directory_symlink(livery("Other/Skin"), livery("A/L/textures"));
  // The error names the link, A/L/textures, and not the entry A/L/textures/x.dds that would have
  // passed through it.
  installed =
      install(publish(1, 2, testing::archive_bytes({{"A/L/textures/x.dds", "evil"}}), {"A/L"}));
  ASSERT_FALSE(installed.answer);
  EXPECT_EQ(installed.answer.error(),
            "Lien refusé dans le dossier Liveries : " + livery("A/L/textures").string());
  fs::create_directories(livery("A/M"));
  fs::create_symlink(livery("Other/Skin/description.lua"), livery("A/M/description.lua"));
  installed =
      install(publish(2, 1, testing::archive_bytes({{"A/M/description.lua", "evil"}}), {"A/M"}));
  ASSERT_FALSE(installed.answer);
  EXPECT_EQ(installed.answer.error(),
            "Lien refusé dans le dossier Liveries : " + livery("A/M/description.lua").string());
  EXPECT_EQ(snapshot_of(livery("Other")), other_before);

  // An aircraft folder moved to another disk and linked back keeps working.
  fs::create_directories(folder / "other disk/F-15C");
  // Links are accepted at the aircraft level, directly below Liveries, and refused further down.
  // Reading the file at its place on the other disk shows that the pack went through this one.
  fs::create_directory_symlink(folder / "other disk/F-15C", livery("F-15C"));
  installed = install(
      publish(3, 1, testing::archive_bytes({{"F-15C/Eagle/x.dds", "eagle"}}), {"F-15C/Eagle"}));
  ASSERT_TRUE(installed.answer) << installed.answer.error();
  EXPECT_EQ(read_text(folder / "other disk/F-15C/Eagle/x.dds"), "eagle");
}

TEST_F(PlayerFiles, AStateFileThatCannotBeReadStopsTheActionBeforeItWritesAnything) {
  // Neither read whole nor waited for: a folder, a FIFO (which would wait for a writer), a link
  // to a device without end, and a file far longer than any state.
  const fs::path file = state_path(liveries());
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { write_text(file / "in the way", ""); }, "Is a directory (os error 21)"},
      {"a FIFO", [&] { testing::make_fifo(file); }, "Invalid argument (os error 22)"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
       "Invalid argument (os error 22)"},
      {"a file longer than any state",
       [&] {
         // The padding sits between two braces, so the text is valid JSON for pack 99 and exceeds
         // the limit by its own few characters. Its length is thus the sole reason to refuse it.
         write_text(file, R"({"99": {"name": "Other", "version": 1, "liveries": ["A-10C/Other"]})" +
                              std::string(LONGEST_STATE_FILE, ' ') + "}");
       },
       "File too large (os error 27)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file);
    c.plant();
    const testing::FifoReleaseGuard waiting(file, std::chrono::seconds(5));
    Snapshot before = saved_games();
    before.erase("DCS/Liveries/.ornaway.lock");
    const std::string expected = "Fichier d'état illisible " + file.string() + " : " + c.error;

    const auto installed =
        install(publish(1, 1, testing::archive_bytes({{"A/L/x", "x"}}), {"A/L"}));
    ASSERT_FALSE(installed.answer);
    EXPECT_EQ(installed.answer.error(), expected);
    // The state is read before the download starts, so a refused installation sends no request.
    EXPECT_EQ(server.requests(), 0);
    const auto removed = uninstall(99);
    ASSERT_FALSE(removed.answer);
    EXPECT_EQ(removed.answer.error(), expected);
    // Listing the installed packs is more lenient than changing them: it answers an empty object
    // where the other two commands fail.
    EXPECT_EQ(testing::invoke("get_installed", {{"liveriesDir", liveries().string()}}).answer,
              Json::object());
    EXPECT_FALSE(waiting.released()) << "a command waited for a writer";

    Snapshot after = saved_games();
    after.erase("DCS/Liveries/.ornaway.lock");
    EXPECT_EQ(after, before);
  }
}

// A file that can be read but not parsed does not stop the installation. It is set aside under the
// first free backup name, .bak and then .bak.1, and the state starts again empty, which is why
// pack 99 is missing from the final record.
TEST_F(PlayerFiles, DamagedStateFilesAreKeptEachInABackupOfItsOwn) {
  const std::string bytes = testing::archive_bytes({{"A/L/x", "x"}});
  write_text(state_path(liveries()), "first damage");
  ASSERT_TRUE(install(publish(1, 1, bytes, {"A/L"})).answer);
  write_text(state_path(liveries()), "second damage");
  ASSERT_TRUE(install(publish(1, 2, bytes, {"A/L"})).answer);

  EXPECT_EQ(read_text(liveries() / ".ornaway.json.bak"), "first damage");
  EXPECT_EQ(read_text(liveries() / ".ornaway.json.bak.1"), "second damage");
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"1", {"Pack 1", 2, {"A/L"}}}}));
}

// Writing the state through this link would overwrite victim.txt. The installation must still
// succeed and leave nothing at the temporary name.
TEST_F(PlayerFiles, ALinkPlantedAtTheStatesTemporaryNameIsNeverWrittenThrough) {
  write_text(folder / "victim.txt", "precious");
  fs::create_symlink(folder / "victim.txt", liveries() / ".ornaway.json.tmp");
  const auto installed = install(publish(1, 1, testing::archive_bytes({{"A/L/x", "x"}}), {"A/L"}));
  ASSERT_TRUE(installed.answer) << installed.answer.error();
  EXPECT_EQ(read_text(folder / "victim.txt"), "precious");
  EXPECT_EQ(read_state(liveries()).at("1").version, 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(liveries() / ".ornaway.json.tmp")));
}

TEST_F(PlayerFiles, AnotherProcessHoldingTheFolderGetsTheBusyTextAtOnce) {
  auto held = FolderBusyMark::claim(liveries());
  ASSERT_TRUE(held);
  const auto answer = testing::run_process(
      testing::built_program("ornaway-invoke"),
      {"uninstall_pack", Json{{"packId", 99}, {"liveriesDir", liveries().string()}}.dump()});
  EXPECT_EQ(answer.status, 1);
  EXPECT_EQ(answer.out, "err " + Json(std::string(FOLDER_BUSY_TEXT)).dump() + "\n");
  EXPECT_TRUE(fs::exists(livery("A-10C/Other")));
}

TEST_F(PlayerFiles, SeveralProcessesInstallingIntoOneFolderLoseNoRecord) {
  constexpr int packs = 6;
  constexpr int rounds = 4;
  // Holds the last version that each pack installed successfully. If pack 3 succeeds in round 1
  // and is refused as busy in round 2, its entry stays at 1, and the state file must say 1 as
  // well.
  std::map<std::string, std::int64_t> succeeded{{"99", 1}};
  for (int round = 1; round <= rounds; ++round) {
    std::vector<std::future<testing::ProcessResult>> runs;
    for (int id = 1; id <= packs; ++id) {
      const Json pack = publish(
          id, round,
          testing::archive_bytes({{"S" + std::to_string(id) + "/L/x.dds", std::to_string(round)}}),
          {"S" + std::to_string(id) + "/L"});
      const std::string arguments = Json{
          {"pack", pack},
          {"liveriesDir", liveries().string()},
          {"aliases", Json::array()}}.dump();
      // std::launch::async forces a thread per run; the default policy may defer the work until
      // get(), and the processes would then run one after another. The arguments are copied
      // because they go out of scope with this iteration.
      runs.push_back(std::async(std::launch::async, [arguments, this] {
        return testing::run_process(testing::built_program("ornaway-invoke"),
                                    {"install_pack", arguments}, {"TMPDIR=" + temp().string()});
      }));
    }
    for (int id = 1; id <= packs; ++id) {
      const testing::ProcessResult result = runs[id - 1].get();
      if (result.status == 0) {
        succeeded[std::to_string(id)] = round;
      } else {
        // Being busy is the one failure accepted. The check looks at the end of the output because
        // other lines may come before the answer.
        EXPECT_TRUE(
            result.out.ends_with("err " + Json(std::string(FOLDER_BUSY_TEXT)).dump() + "\n"))
            << result.out << result.err;
      }
    }
    // Read once all the processes of the round have ended. If two of them had read the same state
    // and each written back its own addition, one pack would be missing here or stuck at an older
    // version.
    std::map<std::string, std::int64_t> recorded;
    for (const auto& [key, pack] : read_state(liveries())) recorded[key] = pack.version;
    EXPECT_EQ(recorded, succeeded) << "round " << round;
  }
}

}  // namespace
}  // namespace ornaway::core
