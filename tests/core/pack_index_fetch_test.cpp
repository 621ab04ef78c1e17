// The index of a pack is trusted only as far as its manifest entry vouches for it: a real pack
// server's index is taken, and each way an index can differ from what the manifest says is
// refused with the reason.

#include "core/pack_index_fetch.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "support/local_http_server.h"
#include "support/pack_server_process.h"
#include "support/sha256_hex.h"
#include "support/stored_zip.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

using testing::sha256_hex;

// The entry is copied from the manifest as the server publishes it, so the test also shows that
// the server's digest, size and index agree with what fetch_pack_index demands.
TEST(PackIndexFetch, TakesTheIndexThatThePackServerPublishesBesideTheArchive) {
  testing::TemporaryFolder folder;
  testing::write_stored_zip(folder / "tiger.zip",
                            {{"F-16C_50/Tiger/a.dds", "a"}, {"F-16C_50/Tiger/b.dds", "bb"}});
  testing::write_text(folder / "catalogue.json", R"({"squadrons":[{"tag":"T","name":"N","packs":[
    {"id":1,"name":"Tiger","aircraft":["F-16C_50"],"liveries":["F-16C_50/Tiger"],"version":1,
     "archive":"tiger.zip"}]}]})");
  testing::PackServerProcess server(folder.path());
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();
  httplib::Client client(server.base_url());
  const auto manifest = nlohmann::json::parse(client.Get("/api/manifest")->body);
  const auto& entry = manifest["squadrons"][0]["packs"][0];
  PackInfo pack{.id = 1,
                .sha256 = entry["sha256"],
                .url = entry["url"],
                .index_url = entry["index_url"].get<std::string>(),
                .index_sha256 = entry["index_sha256"].get<std::string>(),
                .index_size_bytes = entry["index_size_bytes"].get<std::uint64_t>()};
  // Checked first so that a manifest lacking an index fails here and not as a puzzling fetch
  // error.
  ASSERT_TRUE(names_an_index(pack));
  const auto index = fetch_pack_index(pack);
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->archive_size, testing::read_text(folder / "tiger.zip").size());
  ASSERT_EQ(index->files.size(), 2u);
  // The second of the two stored files. Its digest is that of the file's own content, "bb", and
  // not of the archive.
  EXPECT_EQ(index->files[1].path, "F-16C_50/Tiger/b.dds");
  EXPECT_EQ(index->files[1].sha256, sha256_hex("bb"));
}

// Starts from one good index and changes the pack's claims about it, so each refusal can be traced
// to the claim that was altered.
TEST(PackIndexFetch, RefusesAnIndexThatIsNotTheOneTheManifestNames) {
  PackIndex described;
  described.archive_size = 100;
  described.archive_sha256 = std::string(64, 'a');
  described.directory_offset = 10;
  const std::string good = write_pack_index(described);
  // Served with its true digest and size in the table below, so it passes those checks and is
  // refused for its content.
  const std::string unsound = "{\"format\":\"ornaway-pack-index\",\"version\":9}";
  testing::LocalHttpServer server([&](httplib::Server& routes) {
    routes.Get("/index.json", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(good, "application/json");
    });
    routes.Get("/unsound.json", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(unsound, "application/json");
    });
  });
  // The default archive digest is in capitals while the index says 64 times 'a'. The fetch that
  // succeeds below thus also shows that the two are compared without regard to case.
  const auto pack_with = [&](std::string path, std::string digest, std::uint64_t size,
                             std::string archive_digest = std::string(64, 'A')) {
    return PackInfo{.sha256 = std::move(archive_digest),
                    .index_url = server.base_url() + path,
                    .index_sha256 = std::move(digest),
                    .index_size_bytes = size};
  };
  // The control: with nothing altered the index is accepted, so the refusals that follow come from
  // their own change.
  ASSERT_TRUE(fetch_pack_index(pack_with("/index.json", sha256_hex(good), good.size())));
  const std::string invalid(INDEX_INVALID_TEXT);
  const std::string unreachable(INDEX_UNREACHABLE_TEXT);
  // The announced size is off by one in each direction: one byte less makes the answer too long,
  // one more makes it too short. The unreachable url names port 1, where no server is expected, so
  // the connection itself fails. The last entry leaves out the size, which counts as the manifest
  // giving no index at all.
  const std::vector<std::pair<PackInfo, std::string>> cases = {
      {pack_with("/index.json", std::string(64, '0'), good.size()),
       invalid + "son empreinte SHA-256 n'est pas celle du manifest"},
      {pack_with("/index.json", sha256_hex(good), good.size() - 1),
       invalid + "plus long que les " + std::to_string(good.size() - 1) + " octets annoncés"},
      {pack_with("/index.json", sha256_hex(good), good.size() + 1),
       invalid + std::to_string(good.size()) + " octets au lieu des " +
           std::to_string(good.size() + 1) + " annoncés"},
      {pack_with("/index.json", sha256_hex(good), good.size(), std::string(64, 'b')),
       invalid + "il décrit une autre archive que celle du manifest"},
      {pack_with("/unsound.json", sha256_hex(unsound), unsound.size()),
       invalid + "pack index: index version 9 is not supported"},
      {pack_with("/missing.json", sha256_hex(good), good.size()),
       unreachable + "le serveur a répondu 404 Not Found"},
      {PackInfo{.sha256 = std::string(64, 'a'),
                .index_url = "http://127.0.0.1:1/index.json",
                .index_sha256 = sha256_hex(good),
                .index_size_bytes = good.size()},
       unreachable + "error sending request for url (http://127.0.0.1:1/index.json)"},
      {PackInfo{.index_url = "http://x/i.json", .index_sha256 = sha256_hex(good)},
       invalid + "le manifest n'en donne pas"},
  };
  for (const auto& [pack, text] : cases) {
    const auto fetched = fetch_pack_index(pack);
    ASSERT_FALSE(fetched) << text;
    // The whole text is compared, so a refusal for the wrong reason fails too.
    EXPECT_EQ(fetched.error(), text);
  }
  // Digest and url are the good ones; one byte above the maximum is enough for the entry not to
  // count as naming an index, which is decided without a request.
  PackInfo too_large = pack_with("/index.json", sha256_hex(good), MAX_PACK_INDEX_BYTES + 1);
  EXPECT_FALSE(names_an_index(too_large));
}

}  // namespace
}  // namespace ornaway::core
