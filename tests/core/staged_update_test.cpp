// An update is all or nothing: whatever fails, each livery folder is wholly the old version and
// the record is unchanged, and no staging area is left behind. Through the real command and a
// real HTTP server on 127.0.0.1, natively and under Wine.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/extract_zip.h"
#include "core/install_cancel.h"
#include "core/install_pack.h"
#include "core/pack_download.h"
#include "core/staged_update_fixture.h"
#include "support/file_size_limit.h"
#include "support/held_file.h"
#include "support/run_tool.h"

namespace ornaway::core {
namespace {

using namespace staged_testing;
using namespace std::chrono_literals;

// The disk after the update is compared whole with the fixture's expected folders, so a leftover
// of version 1 fails the test just as a missing new file does. The record is compared apart from
// the folders.
TEST_F(StagedUpdate, KeepsThePlayersFilesDropsWhatTheNewVersionLacksAndLeavesNoStaging) {
  install_version_one();
  const auto updated = install(publish(2, version_two(), references_two));
  ASSERT_TRUE(updated.answer) << updated.answer.error();

  EXPECT_EQ(livery_folders(), updated_folders());
  EXPECT_EQ(read_state(liveries()), updated_state());
  expect_no_staging_left();

  // Removing it takes exactly its folders and links, through the same staging.
  const auto removed = testing::invoke(
      "uninstall_pack", {{"packId", pack_id}, {"liveriesDir", platform::to_utf8(liveries())}});
  // The record must lose this pack's entry and keep the one of pack 99 with its livery C/Other,
  // which shows that neither the update nor the removal touched another pack's folder.
  ASSERT_TRUE(removed.answer) << removed.answer.error();
  EXPECT_EQ(livery_folders(), others());
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"99", {"Other", 1, {"C/Other"}}}}));
  expect_no_staging_left();
}

// One way to make the update fail. `prepare` runs after version 1 is installed and before the
// snapshot is taken, so whatever it puts on the disk counts as part of the state that must
// survive.
struct FailureCase {
  // Also becomes the test's name through the generator at the end of the table, so it must be
  // unique and hold only letters, digits and underscores.
  const char* label;
  // Changes version 2's entries, or the disk before the update.
  std::function<void(Entries&, const fs::path& liveries)> prepare;
  std::string error;  // the text, or its start when it ends with '*'
  // Set when the failure can only come from making a directory link: where links cannot be made
  // the case is skipped, as the update would not fail there in the expected way.
  bool needs_links = false;
};

// googletest finds this by argument-dependent lookup and uses it when it names the parameter.
// Without it the struct would be shown as raw bytes.
void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.label; }

// Joins the fixture with a table row, so each row runs as a test of its own on a freshly built
// fixture and no failure can leak into the next.
class UpdateFailure : public StagedUpdate, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailure, LeavesEveryLiveryFolderAndTheRecordAsTheyWere) {
  const FailureCase& failure = GetParam();
  if (failure.needs_links && !m_links) GTEST_SKIP() << *testing::why_no_directory_links();
  install_version_one();
  Entries entries = version_two();
  failure.prepare(entries, liveries());
  // Taken after `prepare`, so a blocking file planted by the case is in the snapshot too, and the
  // update must leave it as it found it.
  const Snapshot before = disk();
  // The raw text, not the parsed state: a record rewritten with the same meaning but another
  // layout would still be noticed.
  const std::string state_before = read_text(liveries() / ".ornaway.json");

  const auto updated = install(publish(2, entries, references_two));
  ASSERT_FALSE(updated.answer);
  // A trailing '*' turns the rest into a prefix: "Jonction *" accepts whatever begins with
  // "Jonction ". A lone "*" leaves an empty prefix that every text starts with, so that case only
  // requires that the update fails.
  if (failure.error.ends_with('*')) {
    EXPECT_TRUE(
        updated.answer.error().starts_with(failure.error.substr(0, failure.error.size() - 1)))
        << updated.answer.error();
  } else {
    EXPECT_EQ(updated.answer.error(), failure.error);
  }
  EXPECT_EQ(disk(), before);
  EXPECT_EQ(read_text(liveries() / ".ornaway.json"), state_before);
  expect_no_staging_left();
  // `back()` on an empty list is undefined, so this check has to stop the test before the next
  // line. The last event must not announce an end that was never reached.
  ASSERT_FALSE(updated.events.empty());
  EXPECT_NE(updated.events.back().payload["phase"], "done");
}

// The second entry of Two: its checksum, its size, its name.
writer::Entry& second_of_two(Entries& entries) { return entries[3]; }

// The first five rows spoil one entry of the archive, the other four put an obstacle on the disk.
// The spoiled entry is at index 3, so three entries come before it and the failure does not fall
// on the very first one.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFailure,
    ::testing::Values(
        FailureCase{"bad_checksum",
                    [](Entries& entries, const fs::path&) { second_of_two(entries).crc32 = 42; },
                    "Invalid checksum"},
        FailureCase{"entry_cut_short",
                    [](Entries& entries, const fs::path&) {
                      // More bytes than the entry's data really gives, so reading runs out before
                      // the declared size is reached.
                      second_of_two(entries).declared_size = 400000;
                    },
                    "invalid Zip archive: entry data is shorter than its declared size"},
        FailureCase{"dangerous_path",
                    [](Entries& entries, const fs::path&) {
                      // The two ".." undo "A/Two", so the path would end as x.dds directly in the
                      // liveries folder, outside every livery. The expected text quotes the name
                      // as the archive has it, not the resolved path.
                      second_of_two(entries).name = "A/Two/../../x.dds";
                    },
                    std::string(DANGEROUS_ENTRY_TEXT) + "A/Two/../../x.dds"},
        FailureCase{"into_another_packs_folder",
                    [](Entries& entries, const fs::path&) {
                      // A harmless path in itself, but the folder is recorded for pack 99, so an
                      // entry may not write there even though it stays inside the liveries folder.
                      second_of_two(entries).name = "C/Other/y.dds";
                    },
                    std::string(ENTRY_OUTSIDE_PACK_TEXT) + "C/Other/y.dds"},
        FailureCase{
            "into_the_players_folder",
            [](Entries& entries, const fs::path&) { second_of_two(entries).name = "A/Mine/x.dds"; },
            std::string(ENTRY_OUTSIDE_PACK_TEXT) + "A/Mine/x.dds"},
        FailureCase{"file_at_a_new_liverys_place",
                    [](Entries&, const fs::path& liveries) {
                      // A plain file at the path where a livery folder has to go. It is not the
                      // pack's, so the update must give up rather than replace it.
                      write_text(liveries / "A/Four", "the player's file");
                    },
                    "Un fichier se trouve à la place du dossier de la livrée : *"},
        FailureCase{"folder_where_the_archive_has_a_file",
                    [](Entries&, const fs::path& liveries) {
                      // The file has to go first, since a folder cannot be made at a path that a
                      // file holds. The entry b.dds then meets a folder with a file of the
                      // player's in it.
                      fs::remove(liveries / "A/Two/b.dds");
                      write_text(liveries / "A/Two/b.dds/inside", "the player's");
                    },
                    "Un dossier se trouve à la place d'un fichier de l'archive : *"},
        FailureCase{"variant_link_refused_after_the_swap",
                    [](Entries&, const fs::path& liveries) {
                      // The livery folders are already in place when this link is refused, so the
                      // case passes only if a finished swap is undone.
                      write_text(liveries / "B/Four", "a file where the link goes");
                    },
                    "Jonction *", true},
        FailureCase{"record_refused_after_the_purge",
                    [](Entries&, const fs::path& liveries) {
                      // Writing a file inside it makes .ornaway.json.tmp a folder that is not
                      // empty, and so one that a plain remove cannot clear. The record's temporary
                      // file cannot be made there, and the update fails at its last write. The
                      // system words the error, hence the open pattern.
                      write_text(liveries / ".ornaway.json.tmp/blocker", "");
                    },
                    "*"}),
    [](const auto& info) { return std::string(info.param.label); });

// The write fails in the middle of unpacking, once entries before the large one have been handled.
TEST_F(StagedUpdate, AWriteRefusedHalfWayLeavesTheOldVersion) {
  if (auto reason = testing::why_no_file_size_limit()) GTEST_SKIP() << *reason;
  install_version_one();
  // Zeros compress to almost nothing: the archive stays small, one file of it does not.
  Entries entries = version_two();
  // Put at index 3, between the entries of the pack. It unpacks to 3 << 20 = 3145728 bytes, three
  // times the limit of 1048576 set below, while its deflated form stays far under it: the unpacked
  // file hits the limit and the download does not.
  entries.insert(
      entries.begin() + 3,
      {.name = "A/Two/big.dds", .data = std::string(3 << 20, '\0'), .method = writer::deflate});
  const Json pack = publish(2, entries, references_two);
  const Snapshot before = disk();
  testing::Invocation updated;
  {
    // The limit holds for this block alone. The archive is published and the snapshot taken before
    // it, and the checks run after it, so that only the install can meet it.
    const testing::FileSizeLimit limit(1 << 20);
    updated = install(pack);
  }
  ASSERT_FALSE(updated.answer);
  // The exact text ties the failure to the size limit, and not to some other error that would
  // leave the disk unchanged as well.
  EXPECT_EQ(updated.answer.error(), platform::error_text(EFBIG));
  EXPECT_EQ(disk(), before);
  expect_no_staging_left();
}

TEST_F(StagedUpdate, AFileHeldOpenInALiveryFolderLeavesItWholeEitherWay) {
  install_version_one();
  const Snapshot before = disk();
  testing::Invocation updated;
  {
    // Released at the end of the block, before any check, so the command called further down can
    // delete what the open file kept alive.
    const testing::HeldFile held(liveries() / "A/One/a.dds");
    updated = install(publish(2, version_two(), references_two));
  }
  // Windows refuses to rename a folder while a file inside it is open: the update must then
  // fail and put everything back. POSIX renames it, and so does Wine, and the update goes
  // through; Wine then refuses to delete the held file, so the old folder stays in the staging
  // area until the next command finds the file released.
  if (updated.answer) {
    EXPECT_EQ(read_text(liveries() / "A/One/a.dds"), "one, version 2");
    EXPECT_EQ(read_state(liveries()).at("7").version, 2);
    // Both outcomes pass, so the log is the only place that tells which of them this platform
    // took.
    std::cout << "the update went through with a file held open\n";
    const auto looked =
        testing::invoke("get_installed", {{"liveriesDir", platform::to_utf8(liveries())}});
    ASSERT_TRUE(looked.answer) << looked.answer.error();
  } else {
    EXPECT_EQ(disk(), before) << updated.answer.error();
    std::cout << "the update failed cleanly with a file held open: " << updated.answer.error()
              << "\n";
  }
  expect_no_staging_left();
}

// --- Unpacking while the archive downloads.

// Version 2 with a large last entry, and where to hold its download: inside that entry.
Entries version_two_with_a_late_entry() {
  Entries entries = version_two();
  // Random bytes do not compress, so the entry takes about 2 MiB of the archive. Stopping 1 MiB
  // before the end therefore falls inside it, with every earlier entry already sent. The fixed
  // seed 9 lets the tests build the same bytes again for comparison.
  entries.push_back({.name = "A/Two/late.dds", .data = testing::random_bytes(2 << 20, 9)});
  return entries;
}

TEST_F(StagedUpdate, UnpacksEntriesAsTheyArriveAndSwapsNothingBeforeTheDigestHolds) {
  install_version_one();
  const Json pack = publish(2, version_two_with_a_late_entry(), references_two);
  const std::size_t size = pack["size_bytes"];
  // The install does not return while its download is held, so it runs on its own thread and
  // leaves this one free to look at the disk meanwhile.
  auto updating =
      std::async(std::launch::async, [&] { return install(held(pack, size - (1 << 20))); });
  bool staged = false;
  // Looks up to 1000 times with 10 ms between, so about ten seconds at most. It stops as soon as
  // the new a.dds shows up in the staging area.
  for (int wait = 0; wait < 1000 && !staged; ++wait) {
    staged = staged_file("A/One/a.dds", "one, version 2").has_value();
    if (!staged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(staged) << "nothing was unpacked while the archive was still on its way";
  // The same file is seen in two versions at once: the new one staged, the old one still in the
  // livery folder.
  EXPECT_EQ(read_text(liveries() / "A/One/a.dds"), "one, version 1");
  const auto journal = read_journal(liveries());
  // Both layers must hold a value before `step` can be read: the reading itself and the journal
  // inside it.
  ASSERT_TRUE(journal && *journal);
  EXPECT_EQ((*journal)->step, JournalStep::staging);
  release();

  const auto updated = updating.get();
  ASSERT_TRUE(updated.answer) << updated.answer.error();
  // The fixture's expected folders know nothing of the extra entry, so it is added here in the
  // snapshot's own form, "file " followed by the contents.
  Snapshot expected = updated_folders();
  expected["A/Two/late.dds"] = "file " + testing::random_bytes(2 << 20, 9);
  EXPECT_EQ(livery_folders(), expected);
  expect_no_staging_left();
}

TEST_F(StagedUpdate, ADigestThatFailsOnceEntriesWereUnpackedLeavesTheOldVersion) {
  install_version_one();
  const Snapshot before = disk();
  Json pack = publish(2, version_two_with_a_late_entry(), references_two);
  // A well-formed digest of other contents. The archive itself stays valid, so its entries unpack
  // normally and the mismatch can only show once the last byte has arrived.
  pack["sha256"] = testing::sha256_hex("another archive");
  const std::size_t size = pack["size_bytes"];
  auto updating =
      std::async(std::launch::async, [&] { return install(held(pack, size - (1 << 20))); });
  for (int wait = 0; wait < 1000 && !staged_file("A/One/a.dds", "one, version 2"); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // This must not end the test early: a return before `release()` would leave the future's
  // destructor waiting for an install that is still held.
  EXPECT_TRUE(staged_file("A/One/a.dds", "one, version 2"));
  release();

  const auto updated = updating.get();
  ASSERT_FALSE(updated.answer);
  EXPECT_EQ(updated.answer.error(), DIGEST_MISMATCH_TEXT);
  EXPECT_EQ(disk(), before);
  expect_no_staging_left();
}

TEST_F(StagedUpdate, ADownloadCutShortLeavesTheOldVersionAndTheNextOneResumesIt) {
  install_version_one();
  const Snapshot before = disk();
  Json pack = publish(2, version_two_with_a_late_entry(), references_two);
  const std::size_t size = pack["size_bytes"];
  std::string url = pack["url"];
  // The 7 is the length of "/packs/". The new route makes the server stop after `m_cut_at` bytes.
  pack["url"] = url.replace(url.find("/packs/"), 7, "/cut/");
  // Has to be set before the install sends its request. One MiB before the end lies inside the
  // late entry, so the entries ahead of it have arrived whole.
  m_cut_at = size - (1 << 20);

  // Entries unpacked while the first part arrived are dropped with the staging area.
  const auto cut = install(pack);
  ASSERT_FALSE(cut.answer);
  EXPECT_TRUE(cut.answer.error().starts_with("Téléchargement interrompu : ")) << cut.answer.error();
  EXPECT_EQ(disk(), before);
  expect_no_staging_left();

  // The next install asks for the rest only, and unpacks the kept part as it starts.
  const auto resumed = install(pack);
  ASSERT_TRUE(resumed.answer) << resumed.answer.error();
  // The first request has no range, and the second starts exactly at the byte where the first was
  // cut. The part already received thus outlives the failed install, although the staging area
  // does not.
  EXPECT_EQ(m_ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(m_cut_at) + "-"}));
  Snapshot expected = updated_folders();
  expected["A/Two/late.dds"] = "file " + testing::random_bytes(2 << 20, 9);
  EXPECT_EQ(livery_folders(), expected);
  expect_no_staging_left();
}

// The archive's bytes with the local header of `from`'s entry naming `to` instead (same length):
// a reader of local headers and a reader of the central directory see two different archives.
std::string with_local_name(std::string bytes, std::string_view from, std::string_view to) {
  // The first match is the local header's name, because the local headers come before the central
  // directory.
  const auto at = bytes.find(from);
  EXPECT_NE(at, std::string::npos);
  // "PK\1\2" opens a central directory header. A match behind it would mean that the directory was
  // renamed instead, and the two readers would not disagree as intended.
  EXPECT_LT(at, bytes.find("PK\1\2"));
  bytes.replace(at, from.size(), to);
  return bytes;
}

TEST_F(StagedUpdate, WhatTheLocalHeadersTellIsKeptOnlyWhereTheDirectoryAgrees) {
  install_version_one();
  struct Case {
    const char* label;
    Entries entries;
    std::function<std::string(std::string)> change;
  };
  Entries described_late = version_two();
  // A reader going through the archive in order cannot learn this entry's length from its local
  // header; the central directory has it.
  described_late[1].data_descriptor = true;  // sizes known only from the data descriptor
  const std::vector<Case> cases = {
      {"local headers naming another file", version_two(),
       [](std::string bytes) { return with_local_name(bytes, "A/One/new.dds", "A/One/bad.dds"); }},
      {"an entry whose sizes follow its data", described_late,
       [](std::string bytes) { return bytes; }},
  };
  // The cases share one liveries folder, so the second installs version 2 over a version 2 already
  // there. Both must end with the same folders.
  for (const Case& example : cases) {
    SCOPED_TRACE(example.label);
    Json pack = publish(2, example.entries, references_two);
    // The last piece of the URL is the key under which the fixture keeps the archive's bytes.
    const std::string name =
        pack["url"].get<std::string>().substr(pack["url"].get<std::string>().rfind('/') + 1);
    {
      // The archives are shared with the server, so they are changed under the lock. The block
      // ends before `install` sends its request.
      const std::lock_guard lock(m_mutex);
      m_archives[name] = example.change(m_archives[name]);
      // The digest is taken from the changed bytes. With the old one the install would stop at the
      // digest check and never compare local headers with the directory. The size needs no change,
      // as both names are 13 characters long.
      pack["sha256"] = testing::sha256_hex(m_archives[name]);
    }
    const auto updated = install(pack);
    ASSERT_TRUE(updated.answer) << updated.answer.error();
    EXPECT_EQ(livery_folders(), updated_folders());
    expect_no_staging_left();
  }
}

// --- Cancelling.

PackInfo pack_info(const Json& pack) {
  // Positional, so the order here must follow the fields of PackInfo. Each JSON value is converted
  // to its field's type.
  return {pack["id"],  pack["name"],     pack["version"],   pack["sha256"],
          pack["url"], pack["liveries"], pack["size_bytes"]};
}

// Calls `install_pack` directly rather than through the command, because the cancel has to come at
// an exact step and `observe_step` is given in the options.
TEST_F(StagedUpdate, ACancelBeforeTheSwapStopsTheUpdateAndAfterItComesTooLate) {
  install_version_one();
  const Snapshot before = disk();
  const std::string state_before = read_text(liveries() / ".ornaway.json");
  // Runs each job at once on the calling thread, which keeps the steps in a fixed order.
  const auto inline_runner = [](const std::function<Result<void>()>& job) { return job(); };
  for (const std::string step : {"unpacking", "carried"}) {
    SCOPED_TRACE(step);
    std::optional<Result<bool>> answer;
    InstallOptions options;
    // Asks for the cancel from inside the step itself, so the result does not hang on timing.
    // `answer` stays empty if the step is never reached.
    options.observe_step = [&](std::string_view reached) {
      if (reached == step) answer = cancel_install(pack_id, liveries());
    };
    std::vector<std::string> phases;
    const auto updated = install_pack(
        pack_info(publish(2, version_two(), references_two)), liveries(), AliasGroups(aliases()),
        [&](std::string_view phase, std::uint64_t, std::uint64_t) { phases.emplace_back(phase); },
        inline_runner, options);
    // Three layers: the step was reached, the call itself worked, and the bool tells whether the
    // cancel stopped the update.
    ASSERT_TRUE(answer && *answer) << "the cancel was not taken";
    EXPECT_TRUE(**answer);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), CANCELLED_TEXT);
    // No later phase was reported after unpacking, so the caller never heard that the update was
    // finished.
    EXPECT_EQ(phases.back(), "extract");
    EXPECT_EQ(disk(), before);
    EXPECT_EQ(read_text(liveries() / ".ornaway.json"), state_before);
    expect_no_staging_left();
  }

  // Once the livery folders are being swapped in, the update runs to its end.
  std::optional<Result<bool>> answer;
  InstallOptions options;
  options.observe_step = [&](std::string_view reached) {
    if (reached == "swapping") answer = cancel_install(pack_id, liveries(), 300ms);
  };
  const auto updated = install_pack(
      pack_info(publish(2, version_two(), references_two)), liveries(), AliasGroups(aliases()),
      [](std::string_view, std::uint64_t, std::uint64_t) {}, inline_runner, options);
  ASSERT_TRUE(updated) << updated.error();
  ASSERT_TRUE(answer && *answer);
  // A cancel that comes too late is not an error: the call succeeds and answers false.
  EXPECT_FALSE(**answer);
  EXPECT_EQ(livery_folders(), updated_folders());
  expect_no_staging_left();
  // The request must not outlive the update it came too late for.
  EXPECT_FALSE(fs::exists(cancel_request_path(liveries(), pack_id)));
}

}  // namespace
}  // namespace ornaway::core
