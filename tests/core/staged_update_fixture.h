#pragma once

// The staged-update tests' fixture: pack 7 published from a real HTTP server on 127.0.0.1,
// installed through the real command in a Liveries folder that also holds another pack's livery
// and the player's own, with a temporary folder of each test's own.

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/install_journal.h"
#include "core/install_state.h"
#include "core/staging_area.h"
#include "support/directory_links.h"
#include "support/environment.h"
#include "support/file_tree.h"
#include "support/invoke.h"
#include "support/local_http_server.h"
#include "support/sha256_hex.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::core::staged_testing {

namespace fs = std::filesystem;
namespace writer = zip_writer;
using bridge::Json;
using testing::read_text;
using testing::write_text;
using Snapshot = std::map<std::string, std::string>;
using Entries = std::vector<writer::Entry>;

constexpr std::int64_t pack_id = 7;

inline Entries version_one() {
  return {{.name = "A/One/a.dds", .data = "one, version 1", .method = writer::deflate},
          {.name = "A/One/old.dds", .data = "only in version 1"},
          {.name = "A/Two/b.dds", .data = "two, version 1", .method = writer::deflate},
          {.name = "A/Three/c.dds", .data = "three, version 1"}};
}

// Version 2 changes One and Two, drops Three and adds Four.
inline Entries version_two() {
  return {{.name = "A/One/a.dds", .data = "one, version 2", .method = writer::deflate},
          {.name = "A/One/new.dds", .data = "new in version 2"},
          {.name = "A/Two/b.dds", .data = "two, version 2", .method = writer::deflate},
          {.name = "A/Two/sub/d.dds", .data = std::string(300000, 'd'), .method = writer::deflate},
          {.name = "Liveries/A/Four/e.dds", .data = "four, version 2"}};
}

inline const std::vector<std::string> references_one = {"A/One", "A/Two", "A/Three"};
inline const std::vector<std::string> references_two = {"A/One", "A/Two", "A/Four"};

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

  // The livery folders alone, without the launcher's files at the top.
  Snapshot livery_folders() const {
    Snapshot entries = testing::snapshot_of(liveries());
    std::erase_if(entries, [](const auto& entry) { return entry.first.starts_with(".ornaway"); });
    return entries;
  }

  // The livery folders beside the pack's: the player's own and another pack's.
  static Snapshot others() {
    return {
        {"A", "folder"}, {"A/Mine", "folder"},  {"A/Mine/x.dds", "file the player's livery"},
        {"C", "folder"}, {"C/Other", "folder"}, {"C/Other/y.dds", "file another pack's livery"}};
  }

  // What the update from version 1 to version 2 leaves: the player's extra file and the file
  // that only version 1 had carried over, as unpacking over the old folders would leave them.
  Snapshot updated_folders() const {
    Snapshot expected = others();
    expected.insert({{"A/Four", "folder"},
                     {"A/Four/e.dds", "file four, version 2"},
                     {"A/One", "folder"},
                     {"A/One/a.dds", "file one, version 2"},
                     {"A/One/mine.dds", "file the player's extra texture"},
                     {"A/One/new.dds", "file new in version 2"},
                     {"A/One/old.dds", "file only in version 1"},
                     {"A/Two", "folder"},
                     {"A/Two/b.dds", "file two, version 2"},
                     {"A/Two/sub", "folder"},
                     {"A/Two/sub/d.dds", "file " + std::string(300000, 'd')}});
    if (m_links) {
      expected.insert({{"B", "folder"},
                       {"B/Four", link_to("A/Four")},
                       {"B/One", link_to("A/One")},
                       {"B/Two", link_to("A/Two")}});
    }
    return expected;
  }

  InstalledState updated_state() const {
    return {
        {"7",
         {"Pack", 2,
          m_links ? std::vector<std::string>{"A/Four", "A/One", "A/Two", "B/Four", "B/One", "B/Two"}
                  : std::vector<std::string>{"A/Four", "A/One", "A/Two"}}},
        {"99", {"Other", 1, {"C/Other"}}}};
  }

  void expect_no_staging_left() const {
    EXPECT_FALSE(fs::exists(fs::symlink_status(liveries() / STAGING_FOLDER)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(liveries() / JOURNAL_FILE)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(liveries() / "A" / STAGING_FOLDER)));
  }

  // The URL of an archive published as `pack`'s, served by a route that stops before the byte at
  // `hold_from` until `release()`.
  Json held(Json pack, std::size_t hold_from) {
    {
      const std::lock_guard lock(m_mutex);
      m_hold_from = hold_from;
      m_released = false;
    }
    std::string url = pack["url"];
    pack["url"] = url.replace(url.find("/packs/"), 7, "/held/");
    return pack;
  }
  void release() {
    {
      const std::lock_guard lock(m_mutex);
      m_released = true;
    }
    m_release_changed.notify_all();
  }

  // The path of a file of the new version in the staging area, once it is there whole.
  std::optional<fs::path> staged_file(std::string_view path, std::string_view content) const {
    std::error_code error;
    for (const auto& area : fs::directory_iterator(liveries() / STAGING_FOLDER, error)) {
      const fs::path file = area.path() / "new" / path;
      if (fs::is_regular_file(file, error) && read_text(file) == content) return file;
    }
    return std::nullopt;
  }

  testing::TemporaryFolder m_folder;
  std::vector<std::unique_ptr<testing::EnvironmentGuard>> m_temporary;
  bool m_links = false;
  int m_published = 0;
  std::mutex m_mutex;
  std::map<std::string, std::string> m_archives;
  std::condition_variable m_release_changed;
  std::size_t m_hold_from = 0;
  bool m_released = true;
  std::size_t m_cut_at = 0;
  std::vector<std::string> m_ranges;  // the Range header of each request for a cut archive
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
    // The first answer stops after `m_cut_at` bytes; later ones, asked for the rest, answer it.
    routes.Get(
        R"(/cut/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
          std::string bytes;
          std::size_t cut_at = 0;
          {
            const std::lock_guard lock(m_mutex);
            bytes = m_archives.at(request.matches[1]);
            m_ranges.push_back(request.get_header_value("Range"));
            cut_at = m_ranges.size() == 1 ? m_cut_at : bytes.size();
          }
          response.set_header("ETag", "\"version 2\"");
          response.set_content_provider(
              bytes.size(), "application/zip",
              [bytes, cut_at](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= cut_at) return false;
                return sink.write(bytes.data() + offset, std::min(length, cut_at - offset));
              });
        });
    routes.Get(
        R"(/held/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
          std::string bytes;
          {
            const std::lock_guard lock(m_mutex);
            bytes = m_archives.at(request.matches[1]);
          }
          response.set_content_provider(
              bytes.size(), "application/zip",
              [this, bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::unique_lock lock(m_mutex);
                if (offset >= m_hold_from) {
                  m_release_changed.wait(lock, [this] { return m_released; });
                } else {
                  length = std::min(length, m_hold_from - offset);
                }
                lock.unlock();
                return sink.write(bytes.data() + offset, length);
              });
        });
  }};
};

}  // namespace ornaway::core::staged_testing
