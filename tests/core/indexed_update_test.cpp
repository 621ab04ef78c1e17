// Updates and repairs through a pack's index, through the real commands against a real HTTP
// server on 127.0.0.1: what they fetch, the tree they leave (that of a clean installation of the
// new version, with the player's own files), and each fault that sends them to the whole
// archive instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "core/file_records.h"
#include "core/install_fixture.h"
#include "core/install_state.h"
#include "pack_index_builder.h"
#include "support/nginx_process.h"
#include "support/pack_server_process.h"
#include "support/process.h"
#include "support/run_tool.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using install_testing::Json;
using install_testing::Progress;
using install_testing::sha256_hex;
using install_testing::Strings;
using testing::read_text;
using testing::write_text;
using Files = std::map<std::string, std::string>;  // entry name -> contents

constexpr std::int64_t PACK_ID = 7;
const Strings REFERENCES = {"A/One", "A/Two", "B/Three"};

std::string noise(unsigned seed, std::size_t size = 150'000) {
  return testing::random_bytes(size, seed);
}

Files version_one() {
  return {{"A/One/description.lua", "livery = { 1 }"},
          {"A/One/a.dds", noise(1)},
          {"A/One/b.dds", noise(2)},
          {"A/Two/c.dds", noise(3)},
          {"A/Two/d.dds", noise(4)},
          {"B/Three/e.dds", noise(5)}};
}

// One file changed, one added, one dropped, one renamed; the rest as they were.
Files version_two() {
  Files files = version_one();
  files["A/One/a.dds"] = noise(11);
  files["A/One/new.dds"] = noise(12);
  files.erase("A/Two/d.dds");
  files["B/Three/e renamed.dds"] = files["B/Three/e.dds"];
  files.erase("B/Three/e.dds");
  return files;
}

class IndexedUpdate : public install_testing::InstallPack {
 protected:
  // Writes `files` as a DEFLATE archive under `name`, publishes it and its index, and gives the
  // manifest entry with the index's members.
  Json publish_indexed(const std::string& name, std::int64_t version, const Files& files,
                       const std::function<void(PackIndex&)>& change_index = {},
                       const Strings& references = REFERENCES) {
    std::vector<zip_writer::Entry> entries;
    for (const auto& [entry_name, data] : files) {
      entries.push_back({.name = "Liveries/" + entry_name, .data = data, .method = 8});
    }
    const fs::path file = folder / "archives" / name;
    fs::create_directories(file.parent_path());
    zip_writer::write_zip(file, entries);
    const std::string bytes = read_text(file);
    server.publish(name, bytes);
    auto index = pack_server::build_pack_index(file, {bytes.size(), sha256_hex(bytes)});
    EXPECT_TRUE(index) << index.error();
    if (change_index) change_index(*index);
    const std::string text = write_pack_index(*index);
    server.publish(name + ".index.json", text);
    archive_sizes[name] = bytes.size();
    return Json{{"id", PACK_ID},
                {"name", "Pack"},
                {"version", version},
                {"sha256", sha256_hex(bytes)},
                {"url", server.url("/resumable/" + name)},
                {"liveries", references},
                {"size_bytes", bytes.size()},
                {"index_url", server.url("/packs/" + name + ".index.json")},
                {"index_sha256", sha256_hex(text)},
                {"index_size_bytes", text.size()}};
  }

  testing::Invocation install_into(const Json& pack, const fs::path& into) {
    return testing::invoke(
        "install_pack",
        {{"pack", pack}, {"liveriesDir", platform::to_utf8(into)}, {"aliases", Json::array()}});
  }

  // The files below a Liveries folder and the digests of their contents, the launcher's own
  // files aside.
  static Files contents(const fs::path& root) {
    Files files;
    for (const std::string& path : testing::tree_of(root)) {
      if (path.starts_with(".ornaway") || !fs::is_regular_file(root / path)) continue;
      files[path] = sha256_hex(read_text(root / path));
    }
    return files;
  }

  // Installs version 1, then the player adds a file of their own in a folder that changes.
  void install_version_one() {
    const auto first = install(publish_indexed("pack-1.zip", 1, version_one()));
    ASSERT_TRUE(first.answer) << first.answer.error();
    write_text(livery("A/One/mine.txt"), "the player's");
    write_text(livery("A/Two/mine too.txt"), "the player's too");
  }

  // The digests of what a clean installation of `files` leaves, with the player's files added.
  static Files updated_tree(Files files) {
    files["A/One/mine.txt"] = "the player's";
    files["A/Two/mine too.txt"] = "the player's too";
    for (auto& [path, data] : files) data = sha256_hex(data);
    return files;
  }

  std::uint64_t download_total(const testing::Invocation& invocation) {
    std::uint64_t total = 0;
    for (const Progress& event : progress(invocation)) {
      if (std::get<0>(event) == "download") total = std::get<2>(event);
    }
    return total;
  }

  std::map<std::string, std::uint64_t> archive_sizes;
};

TEST_F(IndexedUpdate, FetchesOnlyTheChangedEntriesAndLeavesTheTreeOfACleanInstall) {
  install_version_one();
  const Json two = publish_indexed("pack-2.zip", 2, version_two());
  const int requests_before = server.requests();
  const std::size_t sent_before = server.bytes_sent();
  const auto updated = install(two);
  ASSERT_TRUE(updated.answer) << updated.answer.error();

  EXPECT_EQ(contents(liveries()), updated_tree(version_two()));
  EXPECT_EQ(read_state(liveries()).at("7"), (InstalledPack{"Pack", 2, REFERENCES}));
  // The index, then the changed entry, the added one (two files apart) and the central
  // directory; the renamed file is copied from its old name.
  const std::size_t sent = server.bytes_sent() - sent_before;
  EXPECT_EQ(server.requests() - requests_before, 4);
  EXPECT_EQ(download_total(updated), sent);
  EXPECT_LT(sent, 2 * 150'000 + 70'000);
  EXPECT_GT(sent, 2 * 150'000);
  const auto events = progress(updated);
  EXPECT_EQ(events.back(), Progress("done", 1, 1));

  // The record says what is there now, file by file.
  const auto record = current_pack_files(liveries(), "7", 2);
  ASSERT_TRUE(record);
  Files digests;
  for (const auto& [path, contents] : version_two()) digests[path] = sha256_hex(contents);
  EXPECT_EQ(Files(record->files.begin(), record->files.end()), digests);
  EXPECT_TRUE(record->folders.contains("A/One") && record->folders.contains("B/Three"));

  // The same as a clean installation, file for file.
  const auto clean = install_into(two, folder / "clean" / "Liveries");
  ASSERT_TRUE(clean.answer) << clean.answer.error();
  Files clean_tree = contents(folder / "clean" / "Liveries");
  clean_tree["A/One/mine.txt"] = sha256_hex("the player's");
  clean_tree["A/Two/mine too.txt"] = sha256_hex("the player's too");
  EXPECT_EQ(clean_tree, contents(liveries()));
}

TEST_F(IndexedUpdate, EachFaultSendsTheUpdateToTheWholeArchiveAndItStillEndsAsANewVersion) {
  struct Case {
    std::string label;
    std::function<Json()> arrange;  // publishes version 2, prepares the fault
  };
  const std::vector<Case> cases = {
      {"a server that ignores ranges",
       [&] {
         server.ignore_ranges();
         return publish_indexed("pack-2.zip", 2, version_two());
       }},
      {"an index whose digest is not the manifest's",
       [&] {
         Json two = publish_indexed("pack-2.zip", 2, version_two());
         two["index_sha256"] = std::string(64, '0');
         return two;
       }},
      {"a file whose bytes are not what the index says",
       [&] {
         return publish_indexed("pack-2.zip", 2, version_two(), [](PackIndex& index) {
           for (PackIndexFile& file : index.files) {
             if (file.path == "A/One/a.dds") file.sha256 = std::string(64, 'e');
           }
         });
       }},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.label);
    fs::remove_all(liveries());
    install_version_one();
    const Json two = item.arrange();
    const std::size_t sent_before = server.bytes_sent();
    const auto updated = install(two);
    ASSERT_TRUE(updated.answer) << updated.answer.error();
    EXPECT_EQ(contents(liveries()), updated_tree(version_two()));
    EXPECT_GE(server.bytes_sent() - sent_before, archive_sizes["pack-2.zip"])
        << "the whole archive";
    EXPECT_EQ(download_total(updated), archive_sizes["pack-2.zip"]);
  }
}

TEST_F(IndexedUpdate, AnArchiveReplacedBetweenTwoRequestsSendsItToTheWholeArchive) {
  install_version_one();
  // Version 2 with the changed entries far apart, so that the update asks for two ranges.
  Files two_files = version_two();
  two_files["B/Three/e renamed.dds"] = noise(15);
  const Json two = publish_indexed("pack-2.zip", 2, two_files);
  // The first range's bytes come, then the server's file changes (its ETag says so).
  server.change_entity_tag_after(100'000, "\"2\"");
  const auto updated = install(two);
  ASSERT_TRUE(updated.answer) << updated.answer.error();
  Files expected = updated_tree(two_files);
  EXPECT_EQ(contents(liveries()), expected);
  EXPECT_EQ(download_total(updated), archive_sizes["pack-2.zip"]);
}

TEST_F(IndexedUpdate, RepairsMissingAndDamagedFilesFetchingOnlyThemAndLeavesThePlayersFiles) {
  install_version_one();
  const Json one = publish_indexed("pack-1.zip", 1, version_one());
  write_text(livery("A/Two/c.dds"), "damaged");
  fs::remove(livery("B/Three/e.dds"));
  const auto checked = testing::invoke(
      "verify_pack", {{"pack", one}, {"liveriesDir", platform::to_utf8(liveries())}});
  ASSERT_TRUE(checked.answer) << checked.answer.error();
  EXPECT_EQ(*checked.answer,
            (Json{{"checked", 6}, {"damaged", {"A/Two/c.dds"}}, {"missing", {"B/Three/e.dds"}}}));

  const std::size_t sent_before = server.bytes_sent();
  const auto repaired = testing::invoke(
      "repair_pack",
      {{"pack", one}, {"liveriesDir", platform::to_utf8(liveries())}, {"aliases", Json::array()}});
  ASSERT_TRUE(repaired.answer) << repaired.answer.error();
  EXPECT_EQ(*repaired.answer, (Json{{"repaired", 2}}));
  EXPECT_EQ(contents(liveries()), updated_tree(version_one()));
  EXPECT_LT(server.bytes_sent() - sent_before, archive_sizes["pack-1.zip"] / 2);

  // Intact now: a second repair fetches nothing.
  const std::size_t sent_after = server.bytes_sent();
  const auto again = testing::invoke(
      "repair_pack",
      {{"pack", one}, {"liveriesDir", platform::to_utf8(liveries())}, {"aliases", Json::array()}});
  ASSERT_TRUE(again.answer) << again.answer.error();
  EXPECT_EQ(*again.answer, (Json{{"repaired", 0}}));
  EXPECT_EQ(server.bytes_sent(), sent_after);
}

TEST_F(IndexedUpdate, ARemovalTakesOnlyTheFilesThePackWroteAndTheFoldersItMade) {
  // The player's own folder stands where one of the pack's liveries goes, before the pack comes.
  write_text(livery("B/Three/player.dds"), "the player's before");
  fs::remove(livery("B/Three/player.dds"));
  ASSERT_TRUE(fs::is_directory(livery("B/Three")));
  install_version_one();
  write_text(livery("A/One/sub/mine.dds"), "deeper, the player's");
  const auto removed = testing::invoke(
      "uninstall_pack", {{"packId", PACK_ID}, {"liveriesDir", platform::to_utf8(liveries())}});
  ASSERT_TRUE(removed.answer) << removed.answer.error();

  EXPECT_EQ(contents(liveries()), (Files{{"A/One/mine.txt", sha256_hex("the player's")},
                                         {"A/One/sub/mine.dds", sha256_hex("deeper, the player's")},
                                         {"A/Two/mine too.txt", sha256_hex("the player's too")}}));
  // The player's folder stays, empty; nothing else of the pack's is left.
  EXPECT_TRUE(fs::is_directory(livery("B/Three")));
  EXPECT_TRUE(fs::is_empty(livery("B/Three")));
  EXPECT_EQ(read_state(liveries()), InstalledState{});
  EXPECT_FALSE(fs::exists(file_records_path(liveries())));
  for (const std::string& name : testing::tree_of(liveries())) {
    EXPECT_FALSE(name.starts_with(".ornaway.staging")) << name;
  }

  // Installed again and removed with nothing of the player's in it, the pack takes its folders.
  fs::remove_all(liveries());
  const auto again = install(publish_indexed("pack-1.zip", 1, version_one()));
  ASSERT_TRUE(again.answer) << again.answer.error();
  const auto removed_again = testing::invoke(
      "uninstall_pack", {{"packId", PACK_ID}, {"liveriesDir", platform::to_utf8(liveries())}});
  ASSERT_TRUE(removed_again.answer) << removed_again.answer.error();
  EXPECT_EQ(testing::tree_of(liveries()), (Strings{".ornaway.json", ".ornaway.lock"}));
}

TEST_F(IndexedUpdate, ALiveryTheNewVersionDropsLosesThePacksFilesAndKeepsThePlayers) {
  install_version_one();
  // Version 2 without A/Two, where the player keeps a file, nor B/Three, where nothing is theirs.
  Files two = version_one();
  for (const char* path : {"A/Two/c.dds", "A/Two/d.dds", "B/Three/e.dds"}) two.erase(path);
  two["A/One/a.dds"] = noise(21);
  const auto updated = install(publish_indexed("pack-2.zip", 2, two, {}, {"A/One"}));
  ASSERT_TRUE(updated.answer) << updated.answer.error();

  Files expected = updated_tree(two);
  EXPECT_EQ(contents(liveries()), expected);
  EXPECT_FALSE(fs::exists(livery("B/Three")));
  EXPECT_FALSE(fs::exists(liveries() / "B"));
  EXPECT_EQ(read_state(liveries()).at("7").liveries, Strings{"A/One"});
}

// Each request for the archive that a server's log shows, after its first `skipped` lines.
struct LoggedRequest {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::string status;
  std::string connection;
};

// Lines of `log` that hold `path`: their "range=bytes=A-B", "status=N" and the connection field
// named `connection_key` ("client-port=" for the pack server, "connection=" for nginx).
std::vector<LoggedRequest> archive_requests(const std::string& log, std::size_t skipped,
                                            const std::string& path,
                                            const std::string& connection_key) {
  std::vector<LoggedRequest> requests;
  std::istringstream lines(log);
  std::size_t number = 0;
  const auto field = [](const std::string& line, const std::string& key) {
    const auto at = line.find(key);
    if (at == std::string::npos) return std::string();
    return line.substr(at + key.size(), line.find(' ', at) - at - key.size());
  };
  for (std::string line; std::getline(lines, line);) {
    if (number++ < skipped || line.find(path) == std::string::npos) continue;
    LoggedRequest request;
    const std::string range = field(line, "range=bytes=");
    if (!range.empty()) {
      request.first = std::stoull(range.substr(0, range.find('-')));
      request.last = std::stoull(range.substr(range.find('-') + 1));
    }
    request.status = field(line, "status=");
    request.connection = field(line, connection_key);
    requests.push_back(request);
  }
  return requests;
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

class IndexedUpdateFromRealServers : public IndexedUpdate {
 protected:
  // Publishes version `version` of the pack in the folder a server publishes.
  void publish_in_folder(std::int64_t version, const Files& files) {
    std::vector<zip_writer::Entry> entries;
    for (const auto& [entry_name, data] : files) {
      entries.push_back({.name = "Liveries/" + entry_name, .data = data, .method = 8});
    }
    const std::string name = "pack-" + std::to_string(version) + ".zip";
    fs::create_directories(published());
    zip_writer::write_zip(published() / name, entries);
    write_text(published() / "catalogue.json", Json{{"squadrons",
                                                     {{{"tag", "T"},
                                                       {"name", "N"},
                                                       {"packs",
                                                        {{{"id", PACK_ID},
                                                          {"name", "Pack"},
                                                          {"aircraft", {"A", "B"}},
                                                          {"liveries", REFERENCES},
                                                          {"version", version},
                                                          {"archive", name}}}}}}}}
                                                   .dump());
  }

  fs::path published() const { return folder / "published"; }

  Json pack_from(const std::string& base_url) {
    const auto manifest = testing::invoke("fetch_manifest", {{"baseUrl", base_url}});
    EXPECT_TRUE(manifest.answer) << manifest.answer.error();
    if (!manifest.answer) return {};
    return (*manifest.answer)["squadrons"][0]["packs"][0];
  }

  // The bytes that the changed and added entries of version 2 take in its archive.
  std::uint64_t changed_entry_bytes() {
    const std::string bytes = read_text(published() / "pack-2.zip");
    auto index = pack_server::build_pack_index(published() / "pack-2.zip",
                                               {bytes.size(), sha256_hex(bytes)});
    std::uint64_t total = 0;
    for (const PackIndexFile& file : index->files) {
      if (file.path == "A/One/a.dds" || file.path == "A/One/new.dds") {
        total += file.end() - file.header_offset;
      }
    }
    return total;
  }

  // What an update's requests for the archive must show: single closed ranges answered 206, on
  // one connection, fetching little more than the changed entries.
  void expect_only_changed_entries(const std::vector<LoggedRequest>& requests) {
    ASSERT_FALSE(requests.empty());
    std::uint64_t fetched = 0;
    for (const LoggedRequest& request : requests) {
      EXPECT_EQ(request.status, "206");
      EXPECT_GT(request.last, 0u) << "a request without a range";
      EXPECT_EQ(request.connection, requests.front().connection) << "another connection";
      fetched += request.last - request.first + 1;
    }
    EXPECT_EQ(requests.size(), 3u) << "two entries apart and the central directory";
    // The changed entries, the central directory and the end records' search window.
    EXPECT_LE(fetched, changed_entry_bytes() + 70'000);
    EXPECT_GE(fetched, changed_entry_bytes());
  }

  void expect_clean_tree_of_version_two(const Json& pack) {
    EXPECT_EQ(contents(liveries()), updated_tree(version_two()));
    const auto clean = install_into(pack, folder / "clean" / "Liveries");
    ASSERT_TRUE(clean.answer) << clean.answer.error();
    Files clean_tree = contents(folder / "clean" / "Liveries");
    clean_tree["A/One/mine.txt"] = sha256_hex("the player's");
    clean_tree["A/Two/mine too.txt"] = sha256_hex("the player's too");
    EXPECT_EQ(clean_tree, contents(liveries()));
  }
};

TEST_F(IndexedUpdateFromRealServers, ThePackServerAnswersTheChangedEntriesOnOneConnection) {
  publish_in_folder(1, version_one());
  testing::PackServerProcess pack_server(published(), {"--log-requests"});
  ASSERT_FALSE(pack_server.base_url().empty()) << pack_server.standard_error();
  const auto first = install(pack_from(pack_server.base_url()));
  ASSERT_TRUE(first.answer) << first.answer.error();
  write_text(livery("A/One/mine.txt"), "the player's");
  write_text(livery("A/Two/mine too.txt"), "the player's too");

  publish_in_folder(2, version_two());
  const Json two = pack_from(pack_server.base_url());
  ASSERT_EQ(two["version"], 2);
  const std::size_t before = line_count(pack_server.standard_error());
  const auto updated = install(two);
  ASSERT_TRUE(updated.answer) << updated.answer.error();

  const std::string log = pack_server.standard_error();
  expect_only_changed_entries(archive_requests(log, before, "/packs/7.zip", "client-port="));
  EXPECT_EQ(archive_requests(log, before, "/packs/7.index.json", "client-port=").size(), 1u);
  expect_clean_tree_of_version_two(two);
}

TEST_F(IndexedUpdateFromRealServers, NginxOverTheExportAnswersTheChangedEntriesOnOneConnection) {
  if (const auto missing = testing::NginxProcess::missing_reason()) GTEST_SKIP() << *missing;
  publish_in_folder(1, version_one());
  testing::NginxProcess nginx(folder / "export");
  ASSERT_FALSE(nginx.base_url().empty()) << nginx.error_log();
  const auto export_folder = [&] {
    const testing::ProcessResult exported =
        testing::run_process(testing::built_program("ornaway-pack-server"),
                             {"export", published().string(), (folder / "export").string(),
                              "--public-url", nginx.base_url()});
    ASSERT_EQ(exported.status, 0) << exported.err;
  };
  export_folder();
  const auto first = install(pack_from(nginx.base_url()));
  ASSERT_TRUE(first.answer) << first.answer.error();
  write_text(livery("A/One/mine.txt"), "the player's");
  write_text(livery("A/Two/mine too.txt"), "the player's too");

  publish_in_folder(2, version_two());
  export_folder();
  const Json two = pack_from(nginx.base_url());
  ASSERT_EQ(two["version"], 2);
  const std::size_t before = line_count(nginx.access_log());
  const auto updated = install(two);
  ASSERT_TRUE(updated.answer) << updated.answer.error();

  const std::string log = nginx.access_log();
  expect_only_changed_entries(archive_requests(log, before, "/packs/7.zip", "connection="));
  EXPECT_EQ(archive_requests(log, before, "/packs/7.index.json", "connection=").size(), 1u);
  expect_clean_tree_of_version_two(two);
}

}  // namespace
}  // namespace ornaway::core
