// An update is all or nothing: whatever fails, each livery folder is wholly the old version and
// the record is unchanged, and no staging area is left behind. Through the real command and a
// real HTTP server on 127.0.0.1, natively and under Wine.

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "core/disk_space.h"
#include "core/extract_zip.h"
#include "core/install_journal.h"
#include "core/install_state.h"
#include "core/staging_area.h"
#include "support/directory_links.h"
#include "support/environment.h"
#include "support/file_size_limit.h"
#include "support/file_tree.h"
#include "support/held_file.h"
#include "support/invoke.h"
#include "support/local_http_server.h"
#include "support/sha256_hex.h"
#include "support/system_texts.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
namespace writer = zip_writer;
using bridge::Json;
using testing::read_text;
using testing::write_text;
using Snapshot = std::map<std::string, std::string>;
using Entries = std::vector<writer::Entry>;

constexpr std::int64_t pack_id = 7;

Entries version_one() {
  return {{.name = "A/One/a.dds", .data = "one, version 1", .method = writer::deflate},
          {.name = "A/One/old.dds", .data = "only in version 1"},
          {.name = "A/Two/b.dds", .data = "two, version 1", .method = writer::deflate},
          {.name = "A/Three/c.dds", .data = "three, version 1"}};
}

// Version 2 changes One and Two, drops Three and adds Four.
Entries version_two() {
  return {{.name = "A/One/a.dds", .data = "one, version 2", .method = writer::deflate},
          {.name = "A/One/new.dds", .data = "new in version 2"},
          {.name = "A/Two/b.dds", .data = "two, version 2", .method = writer::deflate},
          {.name = "A/Two/sub/d.dds", .data = std::string(300000, 'd'), .method = writer::deflate},
          {.name = "Liveries/A/Four/e.dds", .data = "four, version 2"}};
}

const std::vector<std::string> references_one = {"A/One", "A/Two", "A/Three"};
const std::vector<std::string> references_two = {"A/One", "A/Two", "A/Four"};

class StagedUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp());
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
      m_temporary.emplace_back(
          std::make_unique<testing::EnvironmentGuard>(name, platform::to_utf8(temp())));
    }
    m_links = !testing::why_no_directory_links().has_value();
    // Another pack's livery and the player's own, beside the pack.
    write_text(liveries() / "A/Mine/x.dds", "the player's livery");
    write_text(liveries() / "C/Other/y.dds", "another pack's livery");
    ASSERT_TRUE(write_state(liveries(), {{"99", {"Other", 1, {"C/Other"}}}}));
  }

  fs::path temp() const { return m_folder / "tmp"; }
  fs::path liveries() const { return m_folder / "DCS" / "Liveries"; }
  // Variants link the pack's liveries into B where the system makes directory links.
  Json aliases() const { return m_links ? Json(AliasGroups{{"A", "B"}}) : Json::array(); }

  Json publish(std::int64_t version, const Entries& entries,
               const std::vector<std::string>& references) {
    const std::string name = std::to_string(version) + "-" + std::to_string(m_published++);
    writer::write_zip(m_folder / "archive.zip", entries);
    const std::string bytes = read_text(m_folder / "archive.zip");
    {
      const std::lock_guard lock(m_mutex);
      m_archives[name] = bytes;
    }
    return Json{{"id", pack_id},
                {"name", "Pack"},
                {"version", version},
                {"sha256", testing::sha256_hex(bytes)},
                {"url", m_server.base_url() + "/packs/" + name},
                {"liveries", references},
                {"size_bytes", bytes.size()}};
  }

  testing::Invocation install(const Json& pack) {
    return testing::invoke(
        "install_pack",
        {{"pack", pack}, {"liveriesDir", platform::to_utf8(liveries())}, {"aliases", aliases()}});
  }

  // Version 1 installed, and a file of the player's own in one of its livery folders.
  void install_version_one() {
    const auto installed = install(publish(1, version_one(), references_one));
    ASSERT_TRUE(installed.answer) << installed.answer.error();
    write_text(liveries() / "A/One/mine.dds", "the player's extra texture");
  }

  std::string link_to(std::string_view reference) const {
    return "link to " + (liveries() / reference).generic_string();
  }

  // The launcher's own files that the test does not look into.
  Snapshot disk() const {
    Snapshot entries = testing::snapshot_of(liveries());
    entries.erase(".ornaway.lock");
    return entries;
  }

  void expect_no_staging_left() const {
    EXPECT_FALSE(fs::exists(fs::symlink_status(liveries() / STAGING_FOLDER)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(liveries() / JOURNAL_FILE)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(liveries() / "A" / STAGING_FOLDER)));
  }

  testing::TemporaryFolder m_folder;
  std::vector<std::unique_ptr<testing::EnvironmentGuard>> m_temporary;
  bool m_links = false;
  int m_published = 0;
  std::mutex m_mutex;
  std::map<std::string, std::string> m_archives;
  testing::LocalHttpServer m_server{[this](httplib::Server& routes) {
    routes.Get(R"(/packs/(.+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 const std::lock_guard lock(m_mutex);
                 const auto found = m_archives.find(request.matches[1]);
                 if (found == m_archives.end()) {
                   response.status = 404;
                   return;
                 }
                 response.set_content(found->second, "application/zip");
               });
  }};
};

TEST_F(StagedUpdate, KeepsThePlayersFilesDropsWhatTheNewVersionLacksAndLeavesNoStaging) {
  install_version_one();
  const auto updated = install(publish(2, version_two(), references_two));
  ASSERT_TRUE(updated.answer) << updated.answer.error();

  Snapshot expected = {
      {".ornaway.json", "file " + read_text(liveries() / ".ornaway.json")},
      {"A", "folder"},
      {"A/Four", "folder"},
      {"A/Four/e.dds", "file four, version 2"},
      {"A/Mine", "folder"},
      {"A/Mine/x.dds", "file the player's livery"},
      {"A/One", "folder"},
      {"A/One/a.dds", "file one, version 2"},
      {"A/One/mine.dds", "file the player's extra texture"},
      {"A/One/new.dds", "file new in version 2"},
      {"A/One/old.dds", "file only in version 1"},
      {"A/Two", "folder"},
      {"A/Two/b.dds", "file two, version 2"},
      {"A/Two/sub", "folder"},
      {"A/Two/sub/d.dds", "file " + std::string(300000, 'd')},
      {"C", "folder"},
      {"C/Other", "folder"},
      {"C/Other/y.dds", "file another pack's livery"},
  };
  std::vector<std::string> recorded = {"A/Four", "A/One", "A/Two"};
  if (m_links) {
    expected.insert({{"B", "folder"},
                     {"B/Four", link_to("A/Four")},
                     {"B/One", link_to("A/One")},
                     {"B/Two", link_to("A/Two")}});
    recorded = {"A/Four", "A/One", "A/Two", "B/Four", "B/One", "B/Two"};
  }
  EXPECT_EQ(disk(), expected);
  EXPECT_EQ(read_state(liveries()),
            (InstalledState{{"7", {"Pack", 2, recorded}}, {"99", {"Other", 1, {"C/Other"}}}}));
  expect_no_staging_left();

  // Removing it takes exactly its folders and links, through the same staging.
  const auto removed = testing::invoke(
      "uninstall_pack", {{"packId", pack_id}, {"liveriesDir", platform::to_utf8(liveries())}});
  ASSERT_TRUE(removed.answer) << removed.answer.error();
  EXPECT_EQ(disk(), (Snapshot{{".ornaway.json", "file " + read_text(liveries() / ".ornaway.json")},
                              {"A", "folder"},
                              {"A/Mine", "folder"},
                              {"A/Mine/x.dds", "file the player's livery"},
                              {"C", "folder"},
                              {"C/Other", "folder"},
                              {"C/Other/y.dds", "file another pack's livery"}}));
  EXPECT_EQ(read_state(liveries()), (InstalledState{{"99", {"Other", 1, {"C/Other"}}}}));
  expect_no_staging_left();
}

struct FailureCase {
  const char* label;
  // Changes version 2's entries, or the disk before the update.
  std::function<void(Entries&, const fs::path& liveries)> prepare;
  std::string error;  // the text, or its start when it ends with '*'
  bool needs_links = false;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.label; }

class UpdateFailure : public StagedUpdate, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpdateFailure, LeavesEveryLiveryFolderAndTheRecordAsTheyWere) {
  const FailureCase& failure = GetParam();
  if (failure.needs_links && !m_links) GTEST_SKIP() << *testing::why_no_directory_links();
  install_version_one();
  Entries entries = version_two();
  failure.prepare(entries, liveries());
  const Snapshot before = disk();
  const std::string state_before = read_text(liveries() / ".ornaway.json");

  const auto updated = install(publish(2, entries, references_two));
  ASSERT_FALSE(updated.answer);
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
  ASSERT_FALSE(updated.events.empty());
  EXPECT_NE(updated.events.back().payload["phase"], "done");
}

// The second entry of Two: its checksum, its size, its name.
writer::Entry& second_of_two(Entries& entries) { return entries[3]; }

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFailure,
    ::testing::Values(
        FailureCase{"bad_checksum",
                    [](Entries& entries, const fs::path&) { second_of_two(entries).crc32 = 42; },
                    "Invalid checksum"},
        FailureCase{"entry_cut_short",
                    [](Entries& entries, const fs::path&) {
                      second_of_two(entries).declared_size = 400000;
                    },
                    "invalid Zip archive: entry data is shorter than its declared size"},
        FailureCase{"dangerous_path",
                    [](Entries& entries, const fs::path&) {
                      second_of_two(entries).name = "A/Two/../../x.dds";
                    },
                    std::string(DANGEROUS_ENTRY_TEXT) + "A/Two/../../x.dds"},
        FailureCase{"into_another_packs_folder",
                    [](Entries& entries, const fs::path&) {
                      second_of_two(entries).name = "C/Other/y.dds";
                    },
                    std::string(ENTRY_OUTSIDE_PACK_TEXT) + "C/Other/y.dds"},
        FailureCase{
            "into_the_players_folder",
            [](Entries& entries, const fs::path&) { second_of_two(entries).name = "A/Mine/x.dds"; },
            std::string(ENTRY_OUTSIDE_PACK_TEXT) + "A/Mine/x.dds"},
        FailureCase{"file_at_a_new_liverys_place",
                    [](Entries&, const fs::path& liveries) {
                      write_text(liveries / "A/Four", "the player's file");
                    },
                    "Un fichier se trouve à la place du dossier de la livrée : *"},
        FailureCase{"folder_where_the_archive_has_a_file",
                    [](Entries&, const fs::path& liveries) {
                      fs::remove(liveries / "A/Two/b.dds");
                      write_text(liveries / "A/Two/b.dds/inside", "the player's");
                    },
                    "Un dossier se trouve à la place d'un fichier de l'archive : *"},
        FailureCase{"variant_link_refused_after_the_swap",
                    [](Entries&, const fs::path& liveries) {
                      write_text(liveries / "B/Four", "a file where the link goes");
                    },
                    "Jonction *", true},
        FailureCase{"record_refused_after_the_purge",
                    [](Entries&, const fs::path& liveries) {
                      write_text(liveries / ".ornaway.json.tmp/blocker", "");
                    },
                    "*"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(StagedUpdate, AWriteRefusedHalfWayLeavesTheOldVersion) {
  if (auto reason = testing::why_no_file_size_limit()) GTEST_SKIP() << *reason;
  install_version_one();
  // Zeros compress to almost nothing: the archive stays small, one file of it does not.
  Entries entries = version_two();
  entries.insert(
      entries.begin() + 3,
      {.name = "A/Two/big.dds", .data = std::string(3 << 20, '\0'), .method = writer::deflate});
  const Json pack = publish(2, entries, references_two);
  const Snapshot before = disk();
  testing::Invocation updated;
  {
    const testing::FileSizeLimit limit(1 << 20);
    updated = install(pack);
  }
  ASSERT_FALSE(updated.answer);
  EXPECT_EQ(updated.answer.error(), platform::error_text(EFBIG));
  EXPECT_EQ(disk(), before);
  expect_no_staging_left();
}

TEST_F(StagedUpdate, AFileHeldOpenInALiveryFolderLeavesItWholeEitherWay) {
  install_version_one();
  const Snapshot before = disk();
  testing::Invocation updated;
  {
    const testing::HeldFile held(liveries() / "A/One/a.dds");
    updated = install(publish(2, version_two(), references_two));
  }
  // Windows refuses to rename a folder while a file inside it is open: the update must then
  // fail and put everything back. POSIX renames it, and the update goes through.
  if (updated.answer) {
    EXPECT_EQ(read_text(liveries() / "A/One/a.dds"), "one, version 2");
    EXPECT_EQ(read_state(liveries()).at("7").version, 2);
    std::cout << "the update went through with a file held open\n";
  } else {
    EXPECT_EQ(disk(), before) << updated.answer.error();
    std::cout << "the update failed cleanly with a file held open: " << updated.answer.error()
              << "\n";
  }
  expect_no_staging_left();
}

}  // namespace
}  // namespace ornaway::core
