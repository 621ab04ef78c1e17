// Checking an installed pack against the index of the real pack server: what is reported, what
// is never looked at, and the refusals, through the real bridge.

#include "core/verify_pack.h"

#include <gtest/gtest.h>

#include "core/install_fixture.h"
#include "core/install_state.h"
#include "support/pack_server_process.h"
#include "support/stored_zip.h"

namespace ornaway::core {
namespace {

using install_testing::Json;
using install_testing::Progress;
using install_testing::Strings;
using testing::read_text;
using testing::write_text;

// Serves a four-file pack from a real server process, installs it and keeps its manifest entry in
// pack. The tests pass that entry, whole or altered, to verify_pack. The steps build on each
// other: the archive and catalogue are written before the server starts, the manifest gives the
// entry, and the installation leaves the state that a check relies on.
class VerifyPack : public install_testing::InstallPack {
 protected:
  void SetUp() override {
    InstallPack::SetUp();
    testing::write_stored_zip(folder / "published/tiger.zip",
                              {{"Liveries/F-16C_50/Tiger/description.lua", "livery = {}"},
                               {"Liveries/F-16C_50/Tiger/tiger.dds", std::string(300'000, 't')},
                               {"Liveries/F-16C_50/Tiger/roughmet.dds", std::string(1000, 'r')},
                               {"Liveries/F-16C_50/Tiger/readme.txt", "read me"}});
    write_text(folder / "published/catalogue.json", R"({"squadrons":[{"tag":"T","name":"N",
      "packs":[{"id":7,"name":"Tiger","aircraft":["F-16C_50"],"liveries":["F-16C_50/Tiger"],
      "version":2,"archive":"tiger.zip"}]}]})");
    pack_server.emplace(folder / "published");
    ASSERT_FALSE(pack_server->base_url().empty()) << pack_server->standard_error();
    const auto manifest = testing::invoke("fetch_manifest", {{"baseUrl", pack_server->base_url()}});
    ASSERT_TRUE(manifest.answer) << manifest.answer.error();
    ASSERT_EQ((*manifest.answer)["squadrons"][0]["packs"].size(), 1u)
        << pack_server->standard_error();
    pack = (*manifest.answer)["squadrons"][0]["packs"][0];
    // The catalogue above names no index, so this address comes from the server. Without the index
    // keys a check ends in NO_INDEX_TEXT.
    ASSERT_TRUE(pack.contains("index_url")) << pack;
    const auto installed = install(pack);
    ASSERT_TRUE(installed.answer) << installed.answer.error();
  }

  testing::Invocation verify(const Json& which) {
    return testing::invoke("verify_pack", {{"pack", which}, {"liveriesDir", liveries().string()}});
  }

  // Optional because the server starts only once SetUp has filled the folder it serves. As a
  // member of this class it is destroyed before the inherited folder.
  std::optional<testing::PackServerProcess> pack_server;
  Json pack;
};

TEST_F(VerifyPack, ReportsAnIntactPackWithTheBytesItRead) {
  const auto checked = verify(pack);
  ASSERT_TRUE(checked.answer) << checked.answer.error();
  EXPECT_EQ(*checked.answer,
            (Json{{"checked", 4}, {"damaged", Json::array()}, {"missing", Json::array()}}));
  // The sizes of the four files in the archive: "livery = {}" is 11 bytes and "read me" is 7,
  // which makes 301,018 in all.
  const std::uint64_t total = 11 + 300'000 + 1000 + 7;
  const auto events = progress(checked);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), Progress("verify", 0, total));
  EXPECT_EQ(events.back(), Progress("verify", total, total));
}

TEST_F(VerifyPack, TellsWhatIsMissingAndWhatDiffersAndLooksAtNothingElse) {
  // The same length as the original, so the size gives nothing away and the content must be read
  // to find the damage.
  write_text(livery("F-16C_50/Tiger/tiger.dds"), std::string(300'000, 'x'));
  std::filesystem::remove(livery("F-16C_50/Tiger/roughmet.dds"));
  // Not in the archive, so it must be neither counted nor reported: checked stays 4, which
  // includes the missing roughmet.dds.
  write_text(livery("F-16C_50/Tiger/my own.dds"), "the player's");
  const Strings before = testing::tree_of(liveries());
  const std::string state_before = read_text(state_path(liveries()));

  const auto checked = verify(pack);
  ASSERT_TRUE(checked.answer) << checked.answer.error();
  EXPECT_EQ(*checked.answer, (Json{{"checked", 4},
                                   {"damaged", {"F-16C_50/Tiger/tiger.dds"}},
                                   {"missing", {"F-16C_50/Tiger/roughmet.dds"}}}));
  EXPECT_EQ(testing::tree_of(liveries()), before);
  // The tree holds names only, so contents are compared separately to show that a check repairs
  // nothing.
  EXPECT_EQ(read_text(livery("F-16C_50/Tiger/tiger.dds")), std::string(300'000, 'x'));
  EXPECT_EQ(read_text(livery("F-16C_50/Tiger/my own.dds")), "the player's");
  EXPECT_EQ(read_text(state_path(liveries())), state_before);
}

TEST_F(VerifyPack, IsRefusedWithTheReasonWhenItCannotBeTrusted) {
  Json without_index = pack;
  for (const char* key : {"index_url", "index_sha256", "index_size_bytes"})
    without_index.erase(key);
  Json newer = pack;
  newer["version"] = 3;
  Json wrong_digest = pack;
  // The right length for a SHA-256 in hexadecimal, so the refusal comes from comparing it with the
  // index, not from its form.
  wrong_digest["index_sha256"] = std::string(64, '0');
  Json other = pack;
  // Same name and same liveries, but nothing is installed under 8: the id decides, not the name.
  other["id"] = 8;
  const std::vector<std::pair<Json, std::string>> cases = {
      {without_index, std::string(NO_INDEX_TEXT)},
      {newer,
       "La version installée (v2) n'est pas celle du serveur (v3) : mets d'abord le pack à jour"},
      {wrong_digest, "Index du pack invalide : son empreinte SHA-256 n'est pas celle du manifest"},
      {other, std::string(NOT_INSTALLED_TEXT)},
  };
  for (const auto& [which, text] : cases) {
    const auto checked = verify(which);
    ASSERT_FALSE(checked.answer) << text;
    EXPECT_EQ(checked.answer.error(), text);
  }
  // Here the entry is unaltered and the folder is wrong: with no installation to find there, the
  // answer is the same as for an unknown pack.
  const auto elsewhere = testing::invoke(
      "verify_pack", {{"pack", pack}, {"liveriesDir", (folder / "nowhere").string()}});
  ASSERT_FALSE(elsewhere.answer);
  EXPECT_EQ(elsewhere.answer.error(), NOT_INSTALLED_TEXT);
  EXPECT_FALSE(std::filesystem::exists(folder / "nowhere")) << "a check creates nothing";
}

}  // namespace
}  // namespace ornaway::core
