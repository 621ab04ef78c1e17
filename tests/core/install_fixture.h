#pragma once

// The installation tests' fixture: a pack server on 127.0.0.1, a Saved Games folder and a
// temporary folder of each test's own, and install_pack run through the real bridge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/pack_server.h"
#include "support/archive_bytes.h"
#include "support/environment.h"
#include "support/file_tree.h"
#include "support/invoke.h"
#include "support/sha256_hex.h"
#include "support/temporary_folder.h"

namespace ornaway::core::install_testing {

namespace fs = std::filesystem;
using bridge::Json;
using Strings = std::vector<std::string>;
using Progress = std::tuple<std::string, std::uint64_t, std::uint64_t>;

using testing::sha256_hex;

inline std::string description(std::string_view text) {
  return "livery = { \"" + std::string(text) + "\" }";
}

// A test of its own temporary folder, where the launcher's downloads go, and a pack server.
class DownloadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test downloads into its own temporary folder, so that tests running at once never
    // share an archive file.
    fs::create_directories(temp());
    tmpdir.emplace("TMPDIR", temp().string());
  }
  void TearDown() override { tmpdir.reset(); }

  fs::path temp() const { return folder / "tmp"; }
  // The launcher's names in the temporary folder, sorted.
  Strings temporary_files() const {
    Strings names;
    for (const auto& entry : fs::directory_iterator(temp())) {
      const std::string name = entry.path().filename().string();
      // (the reference server's log goes to the same folder)
      if (name.starts_with("ornaway-pack-") && !name.starts_with("ornaway-pack-server-")) {
        names.push_back(name);
      }
    }
    std::ranges::sort(names);
    return names;
  }

  testing::TemporaryFolder folder;
  testing::PackServer server;
  std::optional<testing::EnvironmentGuard> tmpdir;
};

class InstallPack : public DownloadFixture {
 protected:
  fs::path liveries() const { return folder / "Saved Games" / "DCS" / "Liveries"; }
  fs::path livery(std::string_view reference) const { return liveries() / reference; }
  // Where the archive of these bytes is downloaded to as pack `id`.
  fs::path archive_file(std::int64_t id, std::string_view bytes) const {
    return temp() / ("ornaway-pack-" + std::to_string(id) + "-" + sha256_hex(bytes) + ".zip");
  }

  // Publishes `bytes` and describes them as the manifest would.
  Json publish(std::int64_t id, std::int64_t version, const std::string& bytes,
               const Strings& references) {
    const std::string name = std::to_string(id) + "-" + std::to_string(version) + ".zip";
    server.publish(name, bytes);
    return Json{{"id", id},
                {"name", "Pack " + std::to_string(id)},
                {"version", version},
                {"sha256", sha256_hex(bytes)},
                {"url", server.url("/packs/" + name)},
                {"liveries", references},
                {"size_bytes", bytes.size()}};
  }

  testing::Invocation install(const Json& pack, const Json& aliases = Json::array()) {
    return testing::invoke(
        "install_pack",
        {{"pack", pack}, {"liveriesDir", liveries().string()}, {"aliases", aliases}});
  }

  // The names in the Liveries folder, which holds nothing but what the launcher keeps there.
  Strings launcher_files_only() const { return testing::tree_of(liveries()); }

  static std::vector<Progress> progress(const testing::Invocation& invocation) {
    std::vector<Progress> events;
    for (const auto& event : invocation.events) {
      EXPECT_EQ(event.name, "pack-progress");
      events.emplace_back(event.payload["phase"], event.payload["done"], event.payload["total"]);
    }
    return events;
  }
};

}  // namespace ornaway::core::install_testing
