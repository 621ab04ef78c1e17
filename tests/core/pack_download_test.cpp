// Downloads that stall, run on without end, break off and resume, and the temporary files they
// write, against real servers on 127.0.0.1.

#include "core/pack_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "core/install_fixture.h"
#include "core/install_state.h"
#include "core/pack_server.h"
#include "core/sha256.h"
#include "support/archive_bytes.h"
#include "support/invoke.h"
#include "support/local_http_server.h"
#include "support/pack_server_process.h"
#include "support/process.h"
#include "support/slow_server.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using bridge::Json;
using testing::read_text;
using testing::write_text;
using Strings = std::vector<std::string>;
using Progress = std::tuple<std::string, std::uint64_t, std::uint64_t>;
using install_testing::sha256_hex;
using std::chrono::milliseconds;

// Fixture for driving the downloader at two levels. pack_at gives a PackInfo for calling
// download_pack directly, while publish and install go through the install_pack command with a
// manifest entry in JSON. Both take digest and size from the same bytes, so a test creates a
// mismatch by what the server sends, not by editing the entry.
class PackDownload : public install_testing::DownloadFixture {
 protected:
  fs::path liveries() const { return folder / "DCS" / "Liveries"; }
  // The name depends on nothing but the id and the digest, which is how a later install finds the
  // part an earlier one left. Tests predict it here on their own, so it has to follow the name
  // TemporaryArchive builds. They derive the side file by dropping the 4 characters of ".zip" and
  // adding ".resume".
  static std::string resumable_name(std::int64_t id, const std::string& bytes) {
    return "ornaway-pack-" + std::to_string(id) + "-" + sha256_hex(bytes) + ".zip";
  }

  // The fields are filled by position, so a change in the order of PackInfo's members has to be
  // followed here. `bytes` is what the manifest promises; the url may serve something else, as the
  // endless server does.
  PackInfo pack_at(std::int64_t id, const std::string& url, const std::string& bytes) const {
    return PackInfo{id, "Pack", 1, sha256_hex(bytes), url, {"A/L"}, bytes.size()};
  }

  // `route` picks how the server behaves: "/packs/" sends the archive plainly, "/resumable/"
  // answers ranges and obeys break_off_after and drip_after. The archive is stored as "<id>.zip",
  // so publishing the same id again replaces it.
  Json publish(std::int64_t id, const std::string& bytes, const std::string& route) {
    const std::string name = std::to_string(id) + ".zip";
    server.publish(name, bytes);
    return Json{{"id", id},
                {"name", "Pack " + std::to_string(id)},
                {"version", 1},
                {"sha256", sha256_hex(bytes)},
                {"url", server.url(route + name)},
                {"liveries", Strings{"A/L"}},
                {"size_bytes", bytes.size()}};
  }

  testing::Invocation install(const Json& pack, const fs::path& into) {
    return testing::invoke(
        "install_pack",
        {{"pack", pack}, {"liveriesDir", into.string()}, {"aliases", Json::array()}});
  }

  // Leaves out the other phases, so front() is the first size reported while downloading and
  // back() the last. A resumed download shows itself in front(): its count begins above the kept
  // size instead of near zero.
  static std::vector<Progress> downloads(const testing::Invocation& invocation) {
    std::vector<Progress> events;
    for (const auto& event : invocation.events) {
      if (event.payload["phase"] == "download") {
        events.emplace_back(event.payload["phase"], event.payload["done"], event.payload["total"]);
      }
    }
    return events;
  }
};

// The seed is fixed, so each call returns the same noise and the resumable name can be worked out
// again from it. Noise hardly compresses, which keeps the archive near 3,000,000 bytes, long
// enough to be cut at a half or a third.
std::string big_archive() {
  std::string noise(3'000'000, '\0');
  std::uint32_t state = 12345;
  for (char& byte : noise) {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is taken because the low bits of such a
    // generator repeat after short periods. The first step gives 3554416254, whose top byte is
    // 211.
    state = state * 1103515245 + 12345;
    byte = static_cast<char>(state >> 24);
  }
  return testing::archive_bytes({{"A/L/texture.dds", noise}, {"A/L/description.lua", "paint"}});
}

TEST_F(PackDownload, AStalledOrDrippingServerEndsTheDownloadOnceTheLimitHasPassed) {
  const milliseconds limit(1500);
  testing::SlowServer silent;
  testing::SlowServer dripping("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n",
                               milliseconds(100));
  struct Case {
    std::string url;
    std::string text;
  };
  // The texts tell the two failures apart: the silent server never answers, so sending the request
  // fails, while the dripping one has delivered its header and fails in the body.
  const std::vector<Case> cases{
      {silent.base_url() + "/p.zip", "Téléchargement impossible : error sending request for url (" +
                                         silent.base_url() + "/p.zip): operation timed out"},
      {dripping.base_url() + "/p.zip",
       "Téléchargement interrompu : error decoding response body: operation timed out"},
  };
  for (const Case& stalled : cases) {
    const auto started = std::chrono::steady_clock::now();
    // Called directly because install() has no way to pass a shorter limit.
    const auto result = download_pack(
        pack_at(3, stalled.url, "never"), [](std::string_view, std::uint64_t, std::uint64_t) {},
        DownloadOptions{limit});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), stalled.text);
    // The lower bound shows that the limit ended the download and not an immediate error such as a
    // refused connection. The upper one leaves 5 seconds of slack for a busy machine, so between
    // 1500 and 6500 ms pass.
    EXPECT_GE(elapsed, limit);
    EXPECT_LT(elapsed, limit + std::chrono::seconds(5));
  }
  // The dripped part stays for a later install, which may resume it without a validator: the
  // digest checks the whole.
  const std::string name = resumable_name(3, "never");
  // Both cases use id 3 and the same digest, hence one pair of files and not two. The side file
  // comes first because ".resume" sorts before ".zip".
  EXPECT_EQ(temporary_files(), (Strings{name.substr(0, name.size() - 4) + ".resume", name}));
}

TEST_F(PackDownload, AnEndlessBodyIsStoppedPastItsExpectedSizeAndRemoved) {
  testing::LocalHttpServer endless([](httplib::Server& routes) {
    routes.Get("/endless.zip", [](const httplib::Request&, httplib::Response& response) {
      // A chunked answer carries no Content-Length, so the client can't refuse it from the header
      // and has to count what arrives.
      response.set_chunked_content_provider("application/zip",
                                            [](std::size_t, httplib::DataSink& sink) {
                                              const std::string block(65536, 'e');
                                              // sink.done() is never called, so the body has no
                                              // end of its own. One block already holds 65536
                                              // bytes against the 5 of "small".
                                              return sink.write(block.data(), block.size());
                                            });
    });
  });
  const auto result = download_pack(pack_at(4, endless.base_url() + "/endless.zip", "small"),
                                    [](std::string_view, std::uint64_t, std::uint64_t) {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Téléchargement interrompu : le fichier dépasse de loin la taille annoncée (5 octets)");
  // Unlike a stalled download, this one keeps no part: a file longer than the pack can't be the
  // beginning of it.
  EXPECT_EQ(temporary_files(), Strings{});
}

TEST_F(PackDownload, ACutDownloadResumesWithOnlyTheRestFetched) {
  const std::string bytes = big_archive();
  const Json pack = publish(5, bytes, "/resumable/");
  const std::size_t cut = bytes.size() * 6 / 10;
  // Has to be set before the install. The first "/resumable/" request uses it up, so the second
  // install meets a server that sends everything asked for.
  server.break_off_after(cut);

  const auto broken = install(pack, liveries());
  ASSERT_FALSE(broken.answer);
  EXPECT_EQ(broken.answer.error(), "Téléchargement interrompu : error decoding response body");
  EXPECT_EQ(server.bytes_sent(), cut);
  const std::string name = resumable_name(5, bytes);
  const fs::path side = temp() / (name.substr(0, name.size() - 4) + ".resume");
  EXPECT_EQ(temporary_files(), (Strings{side.filename().string(), name}));
  EXPECT_EQ(read_text(temp() / name), bytes.substr(0, cut));

  const auto resumed = install(pack, liveries());
  ASSERT_TRUE(resumed.answer) << resumed.answer.error();
  // The exact difference proves that the second request began at the cut. With an archive of
  // 3,000,000 bytes it would be 1,200,000; a download started again would add the full 3,000,000.
  EXPECT_EQ(server.bytes_sent() - cut, bytes.size() - cut);
  const auto events = downloads(resumed);
  ASSERT_FALSE(events.empty());
  EXPECT_GT(std::get<1>(events.front()), cut);  // progress starts from the kept size
  EXPECT_EQ(events.back(), (Progress{"download", bytes.size(), bytes.size()}));
  EXPECT_EQ(read_text(liveries() / "A/L/description.lua"), "paint");
  EXPECT_EQ(temporary_files(), Strings{});
}

TEST_F(PackDownload, ACancelStopsOnlyItsOwnDownloadAtOnceAndLeavesItResumable) {
  // The window's install runs in a process of its own, as does each cancel; the server sends
  // part of the archive, then 25 bytes a second, which no stall limit ends.
  const std::string bytes = big_archive();
  const Json pack = publish(7, bytes, "/resumable/");
  const std::size_t sent_at_once = bytes.size() / 3;
  // After the first third, one byte goes out every 40 ms. The two million or so that remain would
  // need about 80,000 seconds, so the install can't finish before the cancel reaches it.
  server.drip_after(sent_at_once);
  // Every process gets the same TMPDIR, so the cancels and the install work in one temporary
  // folder, the one temporary_files() looks into.
  const auto run_invoke = [&](const std::string& command, const Json& arguments) {
    return testing::run_process(testing::built_program("ornaway-invoke"),
                                {command, arguments.dump()}, {"TMPDIR=" + temp().string()});
  };
  testing::Process installing(
      {testing::built_program("ornaway-invoke").string(), "install_pack",
       Json{{"pack", pack}, {"liveriesDir", liveries().string()}, {"aliases", Json::array()}}
           .dump()},
      {.environment = testing::environment_with({}, {"TMPDIR=" + temp().string()})});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The count passes the first third only when a dripped byte is sent, so leaving the loop this
  // way means the download is in its slow phase. The deadline keeps a failed start from hanging
  // the test; the assertion after the loop tells the two exits apart.
  while (server.bytes_sent() <= sent_at_once && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_GT(server.bytes_sent(), sent_at_once);

  // Another pack in the same folder, and the same pack in another folder, are not under way.
  fs::create_directories(folder / "Other/Liveries");
  // The last folder is never created: a cancel aimed at it still has to answer false and not fail
  // with an error.
  for (const auto& [id, where] : {std::pair{8, liveries()}, std::pair{7, folder / "Other/Liveries"},
                                  std::pair{7, folder / "Missing/Liveries"}}) {
    const auto other = run_invoke("cancel_install", {{"packId", id}, {"liveriesDir", where}});
    EXPECT_EQ(other.out, "ok false\n") << id << " " << where << other.err;
  }
  // A wait of zero only polls: no status yet means the install is still running.
  EXPECT_FALSE(installing.wait(milliseconds(0))) << "a cancel of another install stopped it";

  const auto cancelled =
      run_invoke("cancel_install", {{"packId", 7}, {"liveriesDir", liveries().string()}});
  // The clock starts once the cancel has answered, so the time to launch that process doesn't
  // count against the one second allowed below. The wait itself lasts up to 10 seconds, so a slow
  // stop is reported with its measured time.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(cancelled.out, "ok true\n") << cancelled.err;
  const auto status = installing.wait(std::chrono::seconds(10));
  const auto stopped_after = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  const std::string out = installing.read_rest();
  EXPECT_TRUE(out.ends_with("err \"Installation annulée\"\n")) << out;
  // No extraction event may appear: the cancel took effect during the download, before anything
  // was unpacked.
  EXPECT_EQ(out.find("\"extract\""), std::string::npos) << out;
  EXPECT_LT(stopped_after, std::chrono::seconds(1));
  // Nothing of the pack in the folder, and no request left behind; the part stays to resume.
  EXPECT_EQ(testing::tree_of(liveries()), Strings{".ornaway.lock"});
  const std::string name = resumable_name(7, bytes);
  EXPECT_EQ(temporary_files(), (Strings{name.substr(0, name.size() - 4) + ".resume", name}));
  const std::size_t kept = fs::file_size(temp() / name);
  EXPECT_GE(kept, sent_at_once);

  // The drip setting went with the first request, so this install gets the rest at full speed.
  const auto resumed = install(pack, liveries());
  ASSERT_TRUE(resumed.answer) << resumed.answer.error();
  EXPECT_EQ(read_text(liveries() / "A/L/description.lua"), "paint");
  EXPECT_EQ(temporary_files(), Strings{});
  const auto events = downloads(resumed);
  ASSERT_FALSE(events.empty());
  EXPECT_GT(std::get<1>(events.front()), kept);  // from the kept part on
}

TEST_F(PackDownload, TheReferenceServerCompletesAKeptPartOrSaysThereIsNothingLeft) {
  const std::string bytes = big_archive();
  const fs::path published = folder / "published";
  write_text(published / "packs/big.zip", bytes);
  write_text(published / "catalogue.json", R"({"squadrons": [{"tag": "T", "name": "T", "packs": [
      {"id": 10, "name": "Big", "aircraft": ["A"], "liveries": ["A/L"], "version": 1,
       "archive": "packs/big.zip"}]}]})");
  // Here a separate server process answers the ranges, so the resume is checked against an
  // implementation other than the PackServer used by the other tests.
  testing::PackServerProcess reference_server(published);
  ASSERT_FALSE(reference_server.base_url().empty()) << reference_server.standard_error();
  const auto manifest =
      testing::invoke("fetch_manifest", {{"baseUrl", reference_server.base_url()}});
  ASSERT_TRUE(manifest.answer) << manifest.answer.error();
  // The whole download is what resumes: without the index, the second install downloads too.
  Json pack = (*manifest.answer)["squadrons"][0]["packs"][0];
  for (const char* key : {"index_url", "index_sha256", "index_size_bytes"}) pack.erase(key);
  httplib::Client client(reference_server.base_url());
  // A HEAD request yields the validator without fetching the archive. The planted parts need the
  // server's real tag, or their If-Range would not match and the whole file would come back.
  const auto head = client.Head("/packs/10.zip");
  ASSERT_TRUE(head);
  const std::string tag = head->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());

  // A part as a broken download leaves it: 60 % of the file, then the whole file (nothing left
  // to ask for: the server answers 416 and the download starts again).
  for (const std::size_t kept : {bytes.size() * 6 / 10, bytes.size()}) {
    {
      // The inner scope matters: `part` has to be destroyed before the install starts. While it is
      // held, another take() of the same id and digest gets a one-time name, and the install would
      // not see the kept bytes.
      TemporaryArchive part = TemporaryArchive::take(10, pack["sha256"].get<std::string>());
      ASSERT_TRUE(part.start_empty());
      ASSERT_TRUE(part.file().write_all(std::as_bytes(std::span(bytes.data(), kept))));
      part.remember_source(pack["url"], tag);
    }
    // The part and its side file, which is where remember_source put the url and the tag.
    ASSERT_EQ(temporary_files().size(), 2u);
    const auto result = install(pack, liveries());
    ASSERT_TRUE(result.answer) << kept << ": " << result.answer.error();
    const auto events = downloads(result);
    EXPECT_EQ(events.back(), (Progress{"download", bytes.size(), bytes.size()}));
    // With the whole file kept, the download begins again at zero, and no progress count can
    // exceed the full size, so the check applies to the 60 % part alone.
    if (kept < bytes.size()) {
      EXPECT_GT(std::get<1>(events.front()), kept);
    }
    EXPECT_EQ(read_text(liveries() / "A/L/description.lua"), "paint");
    EXPECT_EQ(temporary_files(), Strings{});
  }
}

TEST_F(PackDownload, AChangedFileOrAServerWithoutRangesStartsAgainFromTheFirstByte) {
  const std::string bytes = big_archive();
  for (const bool changed_file : {true, false}) {
    // A new server for each case, so that the byte count, the tag and the ignored ranges of one
    // don't reach into the other.
    testing::PackServer fresh_server;
    const std::string name = "6.zip";
    fresh_server.publish(name, bytes);
    const Json pack{{"id", 6},
                    {"name", "Pack 6"},
                    {"version", 1},
                    {"sha256", sha256_hex(bytes)},
                    {"url", fresh_server.url("/resumable/" + name)},
                    {"liveries", Strings{"A/L"}},
                    {"size_bytes", bytes.size()}};
    fresh_server.break_off_after(bytes.size() / 2);
    ASSERT_FALSE(install(pack, liveries()).answer);
    const std::size_t first = fresh_server.bytes_sent();

    if (changed_file) {
      // The resume sends the tag of the first answer in If-Range. It no longer matches, so the
      // server drops the range and sends the whole file.
      fresh_server.set_entity_tag("\"2\"");
    } else {
      // Here the tag still matches, but a Range request gets the whole file: the client has to
      // notice this and not append it to the kept half.
      fresh_server.ignore_ranges();
    }
    const auto again = install(pack, liveries());
    ASSERT_TRUE(again.answer) << again.answer.error();
    // Sending the full size again proves that nothing of the kept half was counted on. The next
    // check looks at the progress: the half is about 1,500,000 bytes, so a first report of at most
    // 600,000 means the count restarted at zero.
    EXPECT_EQ(fresh_server.bytes_sent() - first, bytes.size()) << changed_file;
    EXPECT_LE(std::get<1>(downloads(again).front()), 600'000u) << changed_file;
    EXPECT_EQ(temporary_files(), Strings{}) << changed_file;
  }
}

TEST_F(PackDownload, IfRangeCarriesOnlyAStrongTagOrADateAndTheDigestGuardsTheRest) {
  // The first answer breaks off half way; what the resume sends in If-Range, and whether the
  // rest completes the archive, depend on the validators that answer gave.
  const std::string date = "Wed, 16 Dec 2026 04:00:00 GMT";
  struct Case {
    std::string etag;
    std::string last_modified;
    std::string sent;  // If-Range of the resume
  };
  // In order: a strong tag wins over the date; without a tag the date is sent; a weak tag sends
  // nothing, even with a date beside it, since If-Range demands a strong comparison; a tag
  // containing a space and a date that doesn't parse are both left out.
  const std::vector<Case> cases = {
      {"\"v1\"", date, "\"v1\""}, {"", date, date},      {"W/\"v1\"", date, ""},
      {"\"a b\"", "", ""},        {"", "yesterday", ""},
  };
  const std::string bytes = big_archive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.etag + " | " + c.last_modified);
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> requests;  // Range, If-Range
    std::atomic<bool> cut{true};
    testing::LocalHttpServer guarded([&](httplib::Server& routes) {
      routes.Get("/pack.zip", [&](const httplib::Request& request, httplib::Response& response) {
        {
          const std::lock_guard lock(mutex);
          requests.emplace_back(request.get_header_value("Range"),
                                request.get_header_value("If-Range"));
        }
        if (!c.etag.empty()) response.set_header("ETag", c.etag);
        if (!c.last_modified.empty()) response.set_header("Last-Modified", c.last_modified);
        // Only the first request finds `cut` true. The result is captured by value in the
        // provider, which runs after this handler has returned, when `cut` already says false for
        // the next request.
        const bool cut_short = cut.exchange(false);
        response.set_content_provider(
            bytes.size(), "application/zip",
            [&, cut_short](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              // Returning false breaks the connection. Blocks are at most 65536 bytes, so the cut
              // falls on the first block boundary at or past the half: for a half of 1,500,000
              // that is after 23 blocks, at 1,507,328.
              if (cut_short && offset >= bytes.size() / 2) return false;
              return sink.write(bytes.data() + offset, std::min<std::size_t>(length, 65536));
            });
      });
    });
    const Json pack{{"id", 9},
                    {"name", "Pack 9"},
                    {"version", 1},
                    {"sha256", sha256_hex(bytes)},
                    {"url", guarded.base_url() + "/pack.zip"},
                    {"liveries", Strings{"A/L"}},
                    {"size_bytes", bytes.size()}};
    ASSERT_FALSE(install(pack, liveries()).answer);
    const auto resumed = install(pack, liveries());
    ASSERT_TRUE(resumed.answer) << resumed.answer.error();
    ASSERT_EQ(requests.size(), 2u);
    // The range is asked for in all five cases, with or without a validator. An absent header
    // reads as an empty string, so an empty `sent` means that If-Range was not sent.
    EXPECT_TRUE(requests[1].first.starts_with("bytes=")) << requests[1].first;
    EXPECT_EQ(requests[1].second, c.sent);
    EXPECT_EQ(temporary_files(), Strings{});
  }
}

TEST_F(PackDownload, AnUnguardedPartOfAnotherFileIsFetchedAgainWholeAndAPlantedValidatorNeverSent) {
  // The kept part comes from an older file and its side file holds a validator that would
  // start a header of its own: the resume sends no If-Range, the digest finds the rest foreign,
  // and the archive comes again from its first byte.
  const std::string bytes = big_archive();
  const Json pack = publish(4, bytes, "/resumable/");
  const std::string name = resumable_name(4, bytes);
  std::string older = bytes.substr(0, bytes.size() / 2);
  // One flipped bit leaves the length right, so nothing but the digest of the completed file can
  // reveal that the part is foreign.
  older[1000] ^= 1;
  write_text(temp() / name, older);
  // The carriage return inside the validator would end the If-Range line if it were copied into
  // the request, and the rest would read as a header of its own.
  write_text(temp() / (name.substr(0, name.size() - 4) + ".resume"),
             Json{{"url", pack["url"]}, {"validator", "\"1\"\rX-Injected: 1"}}.dump());
  fs::permissions(temp() / name, fs::perms::owner_read | fs::perms::owner_write);

  const auto installed = install(pack, liveries());
  ASSERT_TRUE(installed.answer) << installed.answer.error();
  EXPECT_EQ(server.if_ranges(), (Strings{"", ""}));
  EXPECT_FALSE(server.saw_injected_header());
  // The rest of the archive first, then all of it: for 3,000,000 bytes and a kept half, 1,500,000
  // plus 3,000,000. The two empty If-Range values above belong to these two requests.
  EXPECT_EQ(server.bytes_sent(), bytes.size() - older.size() + bytes.size());
  EXPECT_EQ(read_text(liveries() / "A/L/description.lua"), "paint");
  EXPECT_EQ(temporary_files(), Strings{});
}

TEST_F(PackDownload, NeverWritesThroughOrRemovesALinkPlantedAtATemporaryName) {
  const std::string bytes = testing::archive_bytes({{"A/L/description.lua", "paint"}});
  const Json pack = publish(7, bytes, "/resumable/");
  const std::string name = resumable_name(7, bytes);
  const std::string side = name.substr(0, name.size() - 4) + ".resume";
  const fs::path victim = folder / "victim.txt";
  write_text(victim, "precious");
  // The link is planted once at the part's name and once at the side file's, as each is opened for
  // writing on its own account.
  for (const std::string& planted : {name, side}) {
    fs::create_symlink(victim, temp() / planted);
    // The first install breaks off after 10 bytes, so it goes through the keeping of a part; the
    // second runs to the end and goes through the cleaning up. Neither may touch the link or its
    // target.
    server.break_off_after(10);
    ASSERT_FALSE(install(pack, liveries()).answer) << planted;
    const auto result = install(pack, liveries());
    ASSERT_TRUE(result.answer) << result.answer.error();
    EXPECT_EQ(read_text(victim), "precious") << planted;
    EXPECT_EQ(temporary_files(), Strings{planted});  // the link is not ours to remove
    EXPECT_EQ(read_text(liveries() / "A/L/description.lua"), "paint");
    fs::remove(temp() / planted);
  }

  // Nor is a file with a second name (a hard link to a player's file).
  fs::create_hard_link(victim, temp() / name);
  server.break_off_after(10);
  ASSERT_FALSE(install(pack, liveries()).answer);
  ASSERT_TRUE(install(pack, liveries()).answer);
  EXPECT_EQ(read_text(victim), "precious");
  // A count of 2 shows that the planted name is still there and still leads to the same file,
  // which the unchanged content alone would not prove.
  EXPECT_EQ(fs::hard_link_count(victim), 2u);
}

TEST_F(PackDownload, TwoInstallationsOfOnePackNeverShareAFile) {
  const std::string bytes = "archive bytes";
  const std::string digest = sha256_hex(bytes);
  TemporaryArchive first = TemporaryArchive::take(8, digest);
  ASSERT_TRUE(first.start_empty());
  // `first` is still alive and holds the resumable name, so this second take of the same id and
  // digest has to settle for another one.
  TemporaryArchive second = TemporaryArchive::take(8, digest);
  ASSERT_TRUE(second.start_empty());
  EXPECT_EQ(first.path().filename(), resumable_name(8, bytes));
  EXPECT_NE(second.path(), first.path());
  EXPECT_TRUE(second.path().filename().string().starts_with("ornaway-pack-8-"));
  // Different contents go into the two files, so a shared one would show up in the read-backs.
  ASSERT_TRUE(second.file().write_all(std::as_bytes(std::span(bytes))));
  ASSERT_TRUE(first.file().write_all(std::as_bytes(std::span(std::string_view("other")))));
  EXPECT_EQ(read_text(second.path()), bytes);
  const fs::path one_time = second.path();
  { TemporaryArchive gone = std::move(second); }
  EXPECT_FALSE(fs::exists(one_time));  // a one-time name goes when the installation ends
  EXPECT_EQ(read_text(first.path()), "other");

  // A digest that is not 64 hexadecimal digits never shapes a name.
  TemporaryArchive odd = TemporaryArchive::take(8, "../../" + digest.substr(6));
  ASSERT_TRUE(odd.start_empty());
  EXPECT_EQ(odd.path().parent_path(), temp());
  EXPECT_TRUE(odd.path().filename().string().starts_with("ornaway-pack-8-"));
}

TEST_F(PackDownload, AnInstalledVersionTakesAwayThePartsLeftByOlderOnesOnly) {
  // Parts of pack 5 for two older digests, one of them still held by an installation under way,
  // a side file alone, a link planted at such a name, and a part of another pack.
  const auto part_name = [](std::int64_t id, const std::string& content) {
    return "ornaway-pack-" + std::to_string(id) + "-" + sha256_hex(content) + ".zip";
  };
  const auto side_name = [](const std::string& part) {
    return part.substr(0, part.size() - 4) + ".resume";
  };
  // The digests differ from that of the version installed below, so these names belong to older
  // versions. Id 55 is there because a search for "ornaway-pack-5" without the dash after the id
  // would take that pack's part as well.
  const std::string old = part_name(5, "version 1"), older = part_name(5, "version 0");
  const std::string alone = side_name(part_name(5, "version -1"));
  const std::string linked = part_name(5, "planted"), other = part_name(55, "version 1");
  for (const std::string& name : {old, side_name(old), older, side_name(older), alone, other}) {
    write_text(temp() / name, "part");
  }
  write_text(folder / "victim", "kept");
  fs::create_symlink(folder / "victim", temp() / linked);
  // Getting the existing name, as the next line asserts, shows that the part itself is held; with
  // a one-time name `older` would be free to remove.
  TemporaryArchive held = TemporaryArchive::take(5, sha256_hex("version 0"));
  ASSERT_EQ(held.path().filename(), older);

  const std::string bytes = big_archive();
  const auto installed = install(publish(5, bytes, "/packs/"), liveries());
  ASSERT_TRUE(installed.answer) << installed.answer.error();
  // Gone are `old` with its side file and the lone side file. The held part keeps its side file
  // too, as its installation may need it. The order depends on the digests, hence the sort.
  Strings kept{linked, older, side_name(older), other};
  std::ranges::sort(kept);
  EXPECT_EQ(temporary_files(), kept);
  EXPECT_EQ(read_text(folder / "victim"), "kept");
}

TEST_F(PackDownload, TwoInstallsOfOnePackAtOnceBothSucceed) {
  const std::string bytes = big_archive();
  const Json pack = publish(9, bytes, "/packs/");
  std::optional<testing::Invocation> other;
  // The target folders differ, but id and digest are the same, so both installs want the same
  // resumable name in the one temporary folder.
  std::thread parallel([&] { other = install(pack, folder / "other" / "Liveries"); });
  const auto result = install(pack, liveries());
  // Joined before the first assertion: a failing ASSERT returns from the test, and destroying a
  // thread that can still be joined ends the whole program. `other` may be read only from here on.
  parallel.join();
  ASSERT_TRUE(result.answer) << result.answer.error();
  ASSERT_TRUE(other->answer) << other->answer.error();
  EXPECT_EQ(read_text(liveries() / "A/L/description.lua"), "paint");
  EXPECT_EQ(read_text(folder / "other" / "Liveries" / "A/L/description.lua"), "paint");
  EXPECT_EQ(temporary_files(), Strings{});
}

}  // namespace
}  // namespace ornaway::core
