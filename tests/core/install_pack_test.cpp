/*
 * Drives install_pack and uninstall_pack through the bridge against pack servers on the local
 * machine, and judges each run by its answer, its progress events and what is left on disk. A
 * typical test has publish() put an archive on the server and describe it as manifest JSON,
 * changes that JSON if the case needs it, and passes it to install(). The outcome is then compared
 * with the Liveries tree, the state file and the temporary folder. Tests that need an earlier
 * version install it first or seed the state file by hand, because an update works out what to
 * delete from that record.
 */
#include "core/install_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>

#include "core/folder_busy_mark.h"
#include "core/install_fixture.h"
#include "core/install_state.h"
#include "core/sha256.h"
#include "support/invoke.h"
#include "support/pack_server_process.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

using namespace install_testing;
using testing::read_text;
using testing::StoredEntry;
using testing::write_text;

TEST(Sha256, GivesTheStandardDigestWhateverTheChunks) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Feeding "abc" as "a" and "bc" must give the digest of the whole. Both pieces are shorter than
  // SHA-256's 64-byte block, so update() has to carry unfinished input from one call to the next.
  auto digest = Sha256::create();
  digest->update(std::string_view("a"));
  digest->update(std::string_view("bc"));
  EXPECT_EQ(digest->finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(InstallPack, InstallsAndRemovesAPackPublishedByTheReferenceServer) {
  const fs::path published = folder / "published";
  const fs::path stage = folder / "stage";
  write_text(stage / "Liveries/F-16C_50/Viper/description.lua", description("viper"));
  write_text(stage / "Liveries/F-16C_50/Viper/viper.dds", std::string(100000, 'v'));
  write_text(stage / "Liveries/FA-18C_hornet/Blue/description.lua", description("blue"));
  fs::create_directories(published / "packs");
  // The cd makes the entry names start at "Liveries/", as in an archive zipped from a Saved Games
  // folder. The checks below find the files directly under liveries(), so the install must drop
  // that leading folder and not nest a second one.
  const std::string command = "cd '" + stage.string() + "' && zip -qr '" +
                              (published / "packs/viper.zip").string() + "' Liveries";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The livery references are listed out of order on purpose: the state file below has them
  // sorted. The alias group holding only "Su-27" has no second name and so yields no variant.
  write_text(published / "catalogue.json", R"({
    "aircraft_aliases": [["F-16C_50", "F-16C_bl52"], ["Su-27"]],
    "squadrons": [{"tag": "ORN", "name": "Ornaway", "packs": [{
      "id": 7, "name": "Viper pack", "description": "Deux livrées", "version": 3,
      "aircraft": ["F-16C_50", "FA-18C_hornet"],
      "liveries": ["FA-18C_hornet/Blue", "F-16C_50/Viper"],
      "archive": "packs/viper.zip"}]}]})");
  testing::PackServerProcess reference_server(published);
  ASSERT_FALSE(reference_server.base_url().empty()) << reference_server.standard_error();

  const auto manifest =
      testing::invoke("fetch_manifest", {{"baseUrl", reference_server.base_url()}});
  ASSERT_TRUE(manifest.answer) << manifest.answer.error();
  const Json pack = (*manifest.answer)["squadrons"][0]["packs"][0];
  // The expected size comes from the manifest, since the length of what zip writes is not known
  // beforehand.
  const std::uint64_t size = pack["size_bytes"];
  const auto result = install(pack, (*manifest.answer)["aircraft_aliases"]);

  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_TRUE(result.answer->is_null());
  // 100000 equal bytes compress to far less than the half-mebibyte report step, so the download
  // gives only its final event. The later phases count the pack as one unit, 0 of 1 and then 1 of
  // 1, although it holds two liveries and a variant.
  EXPECT_EQ(progress(result),
            (std::vector<Progress>{{"download", size, size}, {"extract", 0, 1}, {"done", 1, 1}}));
  // Compares the whole payload because progress() leaves out pack_id.
  EXPECT_EQ(bridge::to_compact_text(result.events.at(1).payload),
            R"({"done":0,"pack_id":7,"phase":"extract","total":1})");
  // The variant link is recorded beside the real folders. The removal below is given only the pack
  // id and the folder, so this list is what tells it that F-16C_bl52/Viper belongs to the pack.
  EXPECT_EQ(read_text(state_path(liveries())), R"({
  "7": {
    "name": "Viper pack",
    "version": 3,
    "liveries": [
      "F-16C_50/Viper",
      "F-16C_bl52/Viper",
      "FA-18C_hornet/Blue"
    ]
  }
})");
  EXPECT_EQ(read_text(livery("F-16C_50/Viper/viper.dds")), std::string(100000, 'v'));
  ASSERT_TRUE(fs::is_symlink(livery("F-16C_bl52/Viper")));
  EXPECT_EQ(fs::read_symlink(livery("F-16C_bl52/Viper")), livery("F-16C_50/Viper"));
  EXPECT_EQ(read_text(livery("FA-18C_hornet/Blue/description.lua")), description("blue"));
  EXPECT_EQ(temporary_files(), Strings{});

  const auto removed =
      testing::invoke("uninstall_pack", {{"packId", 7}, {"liveriesDir", liveries().string()}});
  ASSERT_TRUE(removed.answer) << removed.answer.error();
  // The aircraft folders must go too once their last livery is deleted. The lock file and an empty
  // record stay behind.
  EXPECT_EQ(launcher_files_only(), (Strings{".ornaway.json", ".ornaway.lock"}));
  EXPECT_EQ(read_text(state_path(liveries())), "{}");
}

TEST_F(InstallPack, AnUpdateDeletesOnlyTheLiveriesThatTheNewVersionDrops) {
  // This livery shares the aircraft folder A with the pack but is in no record, so neither the
  // install nor the update may touch it.
  write_text(livery("A/Unrelated/description.lua"), "someone else's");
  const auto first = install(publish(4, 1,
                                     testing::archive_bytes({{"A/Old/description.lua", "old"},
                                                             {"A/Keep/description.lua", "keep 1"}}),
                                     {"A/Old", "A/Keep"}));
  ASSERT_TRUE(first.answer) << first.answer.error();
  ASSERT_TRUE(fs::exists(livery("A/Old")));

  const auto second = install(publish(4, 2,
                                      testing::archive_bytes({{"A/Keep/description.lua", "keep 2"},
                                                              {"B/New/description.lua", "new"}}),
                                      {"A/Keep", "B/New"}));
  ASSERT_TRUE(second.answer) << second.answer.error();
  // The purge is the old record minus the new list: {A/Old, A/Keep} without {A/Keep, B/New} leaves
  // A/Old alone to delete.
  EXPECT_FALSE(fs::exists(livery("A/Old")));
  EXPECT_EQ(read_text(livery("A/Keep/description.lua")), "keep 2");
  EXPECT_EQ(read_text(livery("B/New/description.lua")), "new");
  EXPECT_EQ(read_text(livery("A/Unrelated/description.lua")), "someone else's");
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"4", {"Pack 4", 2, {"A/Keep", "B/New"}}}}));
}

TEST_F(InstallPack, ReinstallingWithVariantsOffRemovesTheVariantLinksOnly) {
  const std::string bytes = testing::archive_bytes({{"A/L/description.lua", "real"}});
  const Json pack = publish(5, 1, bytes, {"A/L"});
  // The pack has only A/L, so the group {A, B, C} adds the links B/L and C/L, and the record then
  // holds three references.
  ASSERT_TRUE(install(pack, Json(AliasGroups{{"A", "B", "C"}})).answer);
  ASSERT_TRUE(fs::is_symlink(livery("B/L")));
  ASSERT_TRUE(fs::is_symlink(livery("C/L")));

  const auto again = install(pack);
  ASSERT_TRUE(again.answer) << again.answer.error();
  // symlink_status does not follow links, so a dangling link would still count as existing here.
  // Asking for B and not B/L also checks that the emptied aircraft folder is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("B"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(livery("C"))));
  EXPECT_EQ(read_text(livery("A/L/description.lua")), "real");
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"5", {"Pack 5", 1, {"A/L"}}}}));
}

TEST_F(InstallPack, ComparesTheDigestIgnoringLetterCaseOnly) {
  const std::string bytes = testing::archive_bytes({{"A/L/description.lua", "paint"}});
  Json pack = publish(6, 1, bytes, {"A/L"});
  const std::string digest = pack["sha256"];
  // Written on one line, unlike the indented text the launcher produces, so that even a rewrite
  // with equal content would show up in the comparison with state_before.
  write_text(state_path(liveries()), R"({"1": {"name": "P", "version": 1, "liveries": []}})");
  const std::string state_before = read_text(state_path(liveries()));

  // A leading space, a trailing space, a missing first character and the well-formed digest of
  // other bytes: nothing is trimmed, and no partial match is accepted.
  for (const std::string& wrong : {" " + digest, digest + " ", digest.substr(1), sha256_hex("x")}) {
    pack["sha256"] = wrong;
    const auto result = install(pack);
    ASSERT_FALSE(result.answer);
    EXPECT_EQ(result.answer.error(), DIGEST_MISMATCH_TEXT);
    // The digest is judged after the whole download and before "extract", so the folder is still
    // untouched. The rejected archive is deleted, whereas one that fails later, in extraction, is
    // kept.
    EXPECT_EQ(progress(result), (std::vector<Progress>{{"download", bytes.size(), bytes.size()}}));
    EXPECT_EQ(temporary_files(), Strings{});
    EXPECT_FALSE(fs::exists(livery("A")));
    EXPECT_EQ(read_text(state_path(liveries())), state_before);
  }

  std::string upper = digest;
  for (char& character : upper) character = static_cast<char>(std::toupper(character));
  pack["sha256"] = upper;
  const auto result = install(pack);
  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_EQ(read_text(livery("A/L/description.lua")), "paint");
}

TEST_F(InstallPack, AnExtractionFailureKeepsTheArchiveAndLeavesTheFolderAsItWas) {
  write_text(livery("A/Old/description.lua"), "old");
  // Makes the install below an update of pack 8, so that A/Old is a livery the new version would
  // drop if it succeeded.
  ASSERT_TRUE(write_state(liveries(), {{"8", {"Pack 8", 1, {"A/Old"}}}}));
  const std::string state_before = read_text(state_path(liveries()));
  // The third entry is stored with a checksum that does not match its content. With two good
  // entries ahead of it, the failure comes when part of the livery has already been unpacked.
  const std::string bytes = testing::archive_bytes({{"A/L/1.txt", "one"},
                                                    {"A/L/2.txt", "two"},
                                                    {"A/L/3.txt", "three", true},
                                                    {"A/L/4.txt", "four"}});

  const auto result = install(publish(8, 2, bytes, {"A/L"}), Json(AliasGroups{{"A", "B"}}));
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "Invalid checksum");
  EXPECT_EQ(progress(result),
            (std::vector<Progress>{{"download", bytes.size(), bytes.size()}, {"extract", 0, 1}}));
  // Neither A/L nor the variant folder B may appear, and A/Old must still be there: nothing is
  // purged before the new version is complete.
  EXPECT_EQ(testing::tree_of(liveries()),
            (Strings{".ornaway.json", ".ornaway.lock", "A", "A/Old", "A/Old/description.lua"}));
  EXPECT_EQ(read_text(archive_file(8, bytes)), bytes);
  EXPECT_EQ(read_text(state_path(liveries())), state_before);
}

// An archive of exactly `size` bytes.
std::string archive_of_size(std::uint64_t size) {
  // The content is stored uncompressed, so each byte of it adds one byte to the archive. The size
  // with an empty entry is the overhead, and padding fills the rest. `size` must be at least that
  // overhead, or the unsigned subtraction wraps.
  std::vector<StoredEntry> entries{{"A/L/padding.bin", ""}};
  entries[0].content.assign(size - testing::archive_size(entries), 'p');
  return testing::archive_bytes(entries);
}

TEST_F(InstallPack, ReportsTheDownloadOnlyPastEachHalfMebibyteAndAtTheExpectedTotal) {
  struct Case {
    std::uint64_t size;
    const char* route;
    std::optional<std::uint64_t> declared_size;  // the manifest's size_bytes, when not the real one
    std::vector<Progress> downloads;
  };
  // An event is due when more than 524288 bytes have come since the last one, or when the count
  // equals the expected total. With a declared size of 1, 524288 bytes meet neither condition and
  // give no event, while 524289 pass the step and are reported against a total of 1. On /unsized/
  // the total is the manifest's size_bytes.
  const std::vector<Case> cases{
      {524288, "/packs/", {}, {{"download", 524288, 524288}}},
      {524289, "/packs/", {}, {{"download", 524289, 524289}}},
      {524288, "/unsized/", {}, {{"download", 524288, 524288}}},
      {524288, "/unsized/", 1, {}},
      {524289, "/unsized/", 1, {{"download", 524289, 1}}},
      {524289, "/unsized/", 600000, {{"download", 524289, 600000}}},
  };
  for (const Case& example : cases) {
    const std::string bytes = archive_of_size(example.size);
    Json pack = publish(9, static_cast<std::int64_t>(example.size), bytes, {"A/L"});
    // Keeps the name that publish() gave the archive, "9-<size>.zip", since the size doubles as
    // the version, and changes only the route.
    pack["url"] =
        server.url(example.route + std::to_string(9) + "-" + std::to_string(example.size) + ".zip");
    if (example.declared_size) pack["size_bytes"] = *example.declared_size;

    const auto result = install(pack);
    ASSERT_TRUE(result.answer) << result.answer.error();
    std::vector<Progress> downloads = progress(result);
    // A successful install ends with these two events, so what remains is the download part, which
    // is empty in the fourth case.
    downloads.resize(downloads.size() - 2);  // "extract" and "done"
    EXPECT_EQ(downloads, example.downloads) << example.size << " " << example.route;
  }
}

TEST_F(InstallPack, ReportsALargeDownloadInStepsOfMoreThanHalfAMebibyte) {
  const std::uint64_t size = 3'000'000;
  const auto result = install(publish(10, 1, archive_of_size(size), {"A/L"}));
  ASSERT_TRUE(result.answer) << result.answer.error();
  const std::vector<Progress> events = progress(result);
  ASSERT_GE(events.size(), 4u);
  std::uint64_t last = 0;
  // Skips the closing "extract" and "done" events. Chunk sizes are not fixed, so the loop checks
  // the rule and not an exact list: each event is more than a step past the one before, or is the
  // final one.
  for (std::size_t index = 0; index + 2 < events.size(); ++index) {
    const auto& [phase, done, total] = events[index];
    EXPECT_EQ(phase, "download");
    EXPECT_EQ(total, size);
    EXPECT_TRUE(done - last > DOWNLOAD_REPORT_STEP || done == size) << done;
    last = done;
  }
  EXPECT_EQ(last, size);
}

TEST_F(InstallPack, AnUnreadableStateFileCountsAsEmptyAndIsReplaced) {
  write_text(livery("A/Old/description.lua"), "old");
  // The fractional version makes the whole file count as empty. A/Old is then not known as pack
  // 11's livery, so the update leaves it in place although the new version does not list it.
  write_text(state_path(liveries()),
             R"({"11": {"name": "P", "version": 2.5, "liveries": ["A/Old"]}})");
  const auto result =
      install(publish(11, 3, testing::archive_bytes({{"A/New/x.txt", "x"}}), {"A/New"}));
  ASSERT_TRUE(result.answer) << result.answer.error();
  EXPECT_TRUE(fs::exists(livery("A/Old/description.lua")));
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"11", {"Pack 11", 3, {"A/New"}}}}));
}

TEST_F(InstallPack, ServerFailuresLeaveTheLiveriesFolderAlone) {
  const std::string bytes = testing::archive_bytes({{"A/L/big.bin", std::string(200000, 'b')}});
  const Json pack = publish(12, 1, bytes, {"A/L"});

  Json missing = pack;
  missing["url"] = server.url("/packs/nothing.zip");
  auto result = install(missing);
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "Le serveur a répondu 404 Not Found");
  EXPECT_EQ(temporary_files(), Strings{});

  Json unreachable = pack;
  // Nothing is expected to listen on port 1, so the connection itself fails. Only the start of the
  // message is compared, as the rest is the network layer's own wording.
  unreachable["url"] = "http://127.0.0.1:1/pack.zip";
  result = install(unreachable);
  ASSERT_FALSE(result.answer);
  EXPECT_TRUE(result.answer.error().starts_with("Téléchargement impossible : "))
      << result.answer.error();
  EXPECT_EQ(temporary_files(), Strings{});

  Json cut = pack;
  cut["url"] = server.url("/cut/12-1.zip");
  result = install(cut);
  ASSERT_FALSE(result.answer);
  EXPECT_TRUE(result.answer.error().starts_with("Téléchargement interrompu : "))
      << result.answer.error();
  // Half of the archive arrived before the connection broke, and that half stays in the temporary
  // folder, unlike after the two failures above, which leave no file.
  EXPECT_EQ(read_text(archive_file(12, bytes)), bytes.substr(0, bytes.size() / 2));

  // The lock file shows that the folder was claimed before the downloads were tried. No state file
  // is written for a failed install.
  EXPECT_EQ(launcher_files_only(), Strings{".ornaway.lock"});
}

TEST_F(InstallPack, ATemporaryFileThatCannotBeCreatedIsReported) {
  const Json pack = publish(13, 1, testing::archive_bytes({{"A/L/x", "x"}}), {"A/L"});
  // Replaces the value set by SetUp with a folder that does not exist, and the install must report
  // this without creating it.
  testing::set_environment("TMPDIR", (folder / "no such folder").string());
  const auto result = install(pack);
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "Fichier temporaire : No such file or directory (os error 2)");
  EXPECT_EQ(launcher_files_only(), Strings{".ornaway.lock"});
}

TEST_F(InstallPack, AStateFileThatCannotBeWrittenFailsWithoutTheLastEvent) {
  write_text(livery("A/Old/x"), "old");
  ASSERT_TRUE(write_state(liveries(), {{"14", {"Pack 14", 1, {"A/Old"}}}}));
  // Puts a folder where the state file's temporary copy is written, with a file inside so that it
  // is not empty. It has to come after the write_state above, which needs the same name.
  write_text(liveries() / ".ornaway.json.tmp" / "blocker", "");
  const std::string bytes = testing::archive_bytes({{"A/New/x", "new"}});

  const auto result = install(publish(14, 2, bytes, {"A/New"}));
  ASSERT_FALSE(result.answer);
  EXPECT_EQ(result.answer.error(), "File exists (os error 17)");
  // Extraction has begun and "done" is missing: that event may be sent only once the record is
  // written.
  EXPECT_EQ(progress(result),
            (std::vector<Progress>{{"download", bytes.size(), bytes.size()}, {"extract", 0, 1}}));
  // Nothing of the new version stays, and the old one is back whole.
  EXPECT_EQ(read_text(archive_file(14, bytes)), bytes);
  EXPECT_EQ(testing::tree_of(liveries()),
            (Strings{".ornaway.json", ".ornaway.json.tmp", ".ornaway.json.tmp/blocker",
                     ".ornaway.lock", "A", "A/Old", "A/Old/x"}));
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"14", {"Pack 14", 1, {"A/Old"}}}}));
}

TEST_F(InstallPack, AnOldReferenceNamingANewFolderUnderAnotherSpellingKeepsIt) {
  // "f-16c" resolves to "F-16C", as every spelling does on a volume that ignores letter case.
  fs::create_directories(livery("F-16C"));
  // The first version is installed through this link, so its files really lie in F-16C/Viper. As
  // text, the old reference f-16c/Viper is absent from the new list, and a purge that compared
  // only spellings would delete the files just installed.
  fs::create_directory_symlink(livery("F-16C"), livery("f-16c"));
  const auto first =
      install(publish(15, 1, testing::archive_bytes({{"f-16c/Viper/x", "1"}}), {"f-16c/Viper"}));
  ASSERT_TRUE(first.answer) << first.answer.error();

  const auto second =
      install(publish(15, 2, testing::archive_bytes({{"F-16C/Viper/x", "2"}}), {"F-16C/Viper"}));
  ASSERT_TRUE(second.answer) << second.answer.error();
  EXPECT_EQ(read_text(livery("F-16C/Viper/x")), "2");
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"15", {"Pack 15", 2, {"F-16C/Viper"}}}}));
}

TEST_F(InstallPack, AnUpdateThatMovesTheRealFolderToAVariantKeepsItsFiles) {
  const auto first = install(publish(18, 1, testing::archive_bytes({{"A/X/x", "1"}}), {"A/X"}),
                             Json(AliasGroups{{"A", "B"}}));
  ASSERT_TRUE(first.answer) << first.answer.error();
  ASSERT_TRUE(fs::is_symlink(livery("B/X")));

  // The new version lists the livery under B, where the old link still stands, and variants
  // are off: its files go through the link into A/X, which the purge must not delete.
  const auto second = install(publish(18, 2, testing::archive_bytes({{"B/X/x", "2"}}), {"B/X"}));
  ASSERT_TRUE(second.answer) << second.answer.error();
  // The old record holds A/X and B/X and the new list only B/X, so A/X looks dropped while it
  // still holds the files that this path leads to.
  EXPECT_EQ(read_text(livery("B/X/x")), "2");
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"18", {"Pack 18", 2, {"B/X"}}}}));
}

TEST_F(InstallPack, IsRefusedBeforeAnyDownloadWhileTheFolderIsBusy) {
  const Json pack = publish(16, 1, testing::archive_bytes({{"A/L/x", "x"}}), {"A/L"});
  fs::create_directories(liveries());
  {
    // The mark lasts until the end of this block. The install after it succeeds with the same
    // pack, which shows that the refusal came from the mark alone.
    auto busy = FolderBusyMark::claim(liveries());
    ASSERT_TRUE(busy);
    const auto refused = install(pack);
    ASSERT_FALSE(refused.answer);
    EXPECT_EQ(refused.answer.error(), FOLDER_BUSY_TEXT);
    EXPECT_TRUE(refused.events.empty());
    // No request at all reached the server, so the busy check comes before the download and not
    // merely before the extraction.
    EXPECT_EQ(server.requests(), 0);
  }
  EXPECT_TRUE(install(pack).answer);
}

TEST_F(InstallPack, APackWithoutItsDigestIsRejectedBeforeAnyDownload) {
  Json pack = publish(17, 1, testing::archive_bytes({{"A/L/x", "x"}}), {"A/L"});
  pack.erase("sha256");
  const auto result = install(pack);
  ASSERT_FALSE(result.answer);
  // The arguments are checked as a whole before the command starts, so a missing digest is an
  // error and does not mean that the check is skipped.
  EXPECT_EQ(result.answer.error(),
            "invalid args `pack` for command `install_pack`: missing field `sha256`");
  EXPECT_EQ(server.requests(), 0);
}

}  // namespace
}  // namespace ornaway::core
