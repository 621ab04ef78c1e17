/*
 * Runs the pack server's `export` command as a separate process and checks that the tree it writes
 * answers as the running server does. write_published_folder lays out a catalogue, archives and a
 * setup file in a temporary folder, run_export turns them into a tree, and the tests compare that
 * tree with bytes fetched over HTTP from the server or from an nginx that serves it. The refusal
 * tests list the whole temporary folder before and after the command, so a leftover staging folder
 * would show as well as a changed file. Exit status, standard output and standard error are
 * checked apart.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/file_tree.h"
#include "support/nginx_process.h"
#include "support/pack_server_process.h"
#include "support/process.h"
#include "support/run_tool.h"
#include "support/stored_zip.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Puts the subcommand in front of the arguments. The exit status is handed back unchecked, since
// several tests expect 1 or 2 from it.
ProcessResult run_export(const Strings& arguments) {
  Strings all = {"export"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run_process(built_program("ornaway-pack-server"), all);
}

// The base must be scheme, host and port alone, which is what httplib::Client accepts; an address
// with a path, such as a public one, cannot be passed here. On failure the test is marked failed
// but goes on with an empty body.
std::string get_body(const std::string& base_url, const std::string& path) {
  httplib::Client client(base_url);
  const auto result = client.Get(path.c_str());
  if (!result || result->status != 200) {
    ADD_FAILURE() << "GET " << base_url << path << " failed";
    return {};
  }
  return result->body;
}

// nlohmann::json turns a braced list of pairs that start with a string into an object, while the
// one-element list for "aircraft" becomes an array.
json pack(std::int64_t id, const std::string& name, const std::string& archive,
          const Strings& liveries) {
  return {{"id", id},     {"name", name},      {"aircraft", {"F-16C_50"}}, {"liveries", liveries},
          {"version", 1}, {"archive", archive}};
}

// A folder with one good pack, one that fails a check, and a published launcher.
void write_published_folder(const fs::path& folder, const std::string& livery_content) {
  // Only the text of description.lua varies between calls, which is enough to change the archive
  // and its digest. The nginx test repeats random_bytes(700000, 7) to check the unpacked texture,
  // so the two calls must keep the same arguments.
  write_stored_zip(folder / "packs/tiger.zip",
                   {{"Liveries/F-16C_50/Tiger/description.lua", livery_content},
                    {"Liveries/F-16C_50/Tiger/tiger.dds", random_bytes(700000, 7)}});
  write_stored_zip(folder / "packs/bad.zip", {{"F-16C_50/../../x.txt", "x"}});
  // The aliases need json::array: a bare {{"F-16C_50", "F-16C_bl_50"}} is a list of one pair that
  // starts with a string, and would become an object with one key instead of an array holding an
  // array.
  const json catalogue = {
      {"launcher", {{"version", "0.4.0"}, {"file", "setup/OrnawaySetup-0.4.0.exe"}}},
      {"aircraft_aliases", json::array({{"F-16C_50", "F-16C_bl_50"}})},
      {"squadrons",
       {{{"tag", "ORN"},
         {"name", "Ornaway"},
         {"packs",
          {pack(7, "Tiger", "packs/tiger.zip", {"F-16C_50/Tiger"}),
           pack(8, "Bad", "packs/bad.zip", {})}}}}}};
  write_text(folder / "catalogue.json", catalogue.dump());
  // The setup file is a relative link, which must not be carried into the tree as a link.
  write_text(folder / "store/setup.exe", "MZ setup 0.4.0");
  fs::create_directories(folder / "setup");
  // A second call on the same folder finds the link already there, and create_symlink fails on an
  // existing path. On the first call there is nothing to remove, which is no error.
  fs::remove(folder / "setup/OrnawaySetup-0.4.0.exe");
  // A relative target is resolved from the folder of the link, setup/, so it reaches
  // store/setup.exe and stays inside the published folder.
  fs::create_symlink("../store/setup.exe", folder / "setup/OrnawaySetup-0.4.0.exe");
}

TEST(PackServerExport, WritesTheSameBytesThatTheRunningServerAnswers) {
  TemporaryFolder folder;
  write_published_folder(folder / "published", "livery = {}");
  const std::string public_url = "https://packs.example.org/ornaway";

  // The slash at the end is given to the export but not to the server below. The two manifests can
  // only be equal if it is dropped before addresses are built.
  const ProcessResult exported =
      run_export({(folder / "published").string(), (folder / "export").string(), "--public-url",
                  public_url + "/"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The listing names folders as well as files. Pack 8 has no entry because its archive fails a
  // check, and the catalogue and the store folder are not carried over.
  EXPECT_EQ(tree_of(folder / "export"),
            (Strings{".ornaway-export", "api", "api/download", "api/download/launcher",
                     "api/launcher", "api/launcher/version", "api/manifest", "packs",
                     "packs/7.index.json", "packs/7.zip"}));
  // Each text is the part of a report line that can be known beforehand. "MZ setup 0.4.0" has 14
  // characters, hence 14 bytes, and the count is 1 because the pack left out is not counted.
  for (const std::string& line :
       Strings{"api/manifest  ", "api/launcher/version  ",
               "api/download/launcher  14 bytes, linked to ", "packs/7.zip  ",
               "packs/7.index.json  ", "1 pack(s) exported to " + (folder / "export").string(),
               "api/download/launcher is the file OrnawaySetup-0.4.0.exe"}) {
    EXPECT_NE(exported.out.find(line), std::string::npos) << line << "\n" << exported.out;
  }
  EXPECT_NE(exported.err.find("pack \"Bad\" left out: "), std::string::npos) << exported.err;
  EXPECT_FALSE(fs::is_symlink(folder / "export/api/download/launcher"));
  EXPECT_EQ(read_text(folder / "export/api/download/launcher"), "MZ setup 0.4.0");
  // Beside the tree there is nothing else: the staging folder became the tree.
  EXPECT_EQ(tree_of(folder.path()).size(),
            tree_of(folder / "published").size() + 1 + tree_of(folder / "export").size() + 1);

  // The running server, reached on its port, with the same public address.
  const int port = free_local_port();
  PackServerProcess server(folder / "published",
                           {"--port", std::to_string(port), "--public-url", public_url});
  ASSERT_EQ(server.base_url(), public_url) << server.standard_error();
  const std::string local = "http://127.0.0.1:" + std::to_string(port);
  for (const std::string path : {"api/manifest", "api/launcher/version", "api/download/launcher",
                                 "packs/7.zip", "packs/7.index.json"}) {
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two archives of more
    // than 700,000 bytes, as EXPECT_EQ would.
    EXPECT_TRUE(get_body(local, "/" + path) == read_text(folder / "export" / path)) << path;
  }
  EXPECT_NE(read_text(folder / "export/api/manifest").find(public_url + "/packs/7.zip"),
            std::string::npos);
  EXPECT_NE(read_text(folder / "export/api/manifest").find(public_url + "/packs/7.index.json"),
            std::string::npos);
  // Takes the first line of the export's messages and looks for it in the server's log. The
  // earlier check for pack "Bad" ensures that the messages are not empty; an empty text would be
  // found in any log.
  EXPECT_NE(server.standard_error().find(exported.err.substr(0, exported.err.find('\n'))),
            std::string::npos)
      << "the same pack checks, in the same words";
}

// Exports twice into one folder, then tries two targets that must be refused: a folder without the
// marker file, and a link to a folder that has it.
TEST(PackServerExport, ReplacesAnEarlierExportAndRefusesAnyOtherFolder) {
  TemporaryFolder folder;
  write_published_folder(folder / "published", "livery = {}");
  // The address only needs an accepted form, because this test makes no request to it.
  const Strings arguments = {(folder / "published").string(), (folder / "export").string(),
                             "--public-url", "http://127.0.0.1:1"};
  ASSERT_EQ(run_export(arguments).status, 0);
  const std::string before = read_text(folder / "export/api/manifest");

  write_published_folder(folder / "published", "livery = { 2 }");
  // The target now ends in a slash, and must still mean the same folder. In std::filesystem such a
  // path has an empty file name, which matters to code that derives a neighbouring name from it.
  const ProcessResult again =
      run_export({(folder / "published").string(), (folder / "export").string() + "/",
                  "--public-url", "http://127.0.0.1:1"});
  ASSERT_EQ(again.status, 0) << again.err;
  // The manifest holds the digest of each archive, so new livery content must change it.
  EXPECT_NE(read_text(folder / "export/api/manifest"), before);
  EXPECT_TRUE(read_text(folder / "export/packs/7.zip") ==
              read_text(folder / "published/packs/tiger.zip"));
  EXPECT_EQ(tree_of(folder.path()).size(),
            tree_of(folder / "published").size() + 1 + tree_of(folder / "export").size() + 1)
      << "the earlier tree is gone";

  // Anything that is not an earlier export of ours stays as it is, link or folder.
  write_text(folder / "site/index.html", "someone's site");
  // The link leads to a real earlier export, marker file included, so looking for the marker
  // through the link would not be enough to refuse it. The link itself has to be noticed.
  fs::create_directory_symlink(folder / "export", folder / "linked");
  for (const std::string name : {"site", "linked"}) {
    const Strings listed_before = tree_of(folder.path());
    const ProcessResult refused =
        run_export({(folder / "published").string(), (folder / name).string(), "--public-url",
                    "http://127.0.0.1:1"});
    // Status 1 stands for a folder that cannot be used; a wrong command line ends with 2.
    EXPECT_EQ(refused.status, 1) << name;
    const std::string reason = name == "site"
                                   ? " exists and is not an earlier export (it has no "
                                     ".ornaway-export file); it is left as it is"
                                   : " is a link, not an earlier export; it is left as it is";
    EXPECT_NE(refused.err.find("nothing exported: " + (folder / name).string() + reason),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(tree_of(folder.path()), listed_before) << name;
  }
  EXPECT_EQ(read_text(folder / "site/index.html"), "someone's site");
  // read_symlink throws when the path is not a link, so this also shows that the link was not
  // replaced by a folder.
  EXPECT_EQ(fs::read_symlink(folder / "linked"), folder / "export");
}

TEST(PackServerExport, RefusesAFolderToWriteThatHoldsTheFolderToPublishOrLiesInsideIt) {
  // The publisher keeps the folder to publish inside an earlier export, which an export there
  // would replace whole; or names an export inside the folder to publish, or that folder itself.
  TemporaryFolder folder;
  write_published_folder(folder / "first", "livery = {}");
  // Makes out a genuine earlier export before a published folder is put inside it. Without its
  // marker file the export could be refused for that reason, and the check on nesting would go
  // untested.
  ASSERT_EQ(run_export({(folder / "first").string(), (folder / "out").string(), "--public-url",
                        "http://a"})
                .status,
            0);
  write_published_folder(folder / "out/published", "livery = {}");
  fs::create_directory_symlink(folder / "out/published", folder / "linked");
  const std::string inside = (folder / "out/published").string();
  const std::string holds = " holds the folder to publish ";
  const std::string within = " lies inside the folder to publish ";
  // The expected message is put together as out, reason, published, with both paths exactly as
  // they were typed.
  struct Case {
    std::string published;
    std::string out;
    std::string reason;
  };
  // A folder named as its own target counts as holding itself. The cases through the link need
  // resolved paths to be compared, although the message repeats the link's path. The site folder
  // does not exist, so the check has to work for a target that is yet to be made.
  const std::vector<Case> cases = {
      {inside, (folder / "out").string(), holds},
      {inside, (folder / "out").string() + "/", holds},
      {(folder / "linked").string(), (folder / "out").string(), holds},
      {inside, inside, holds},
      {inside, inside + "/site", within},
      {(folder / "linked").string(), inside + "/site", within},
  };
  const Strings listed_before = tree_of(folder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.published + " -> " + c.out);
    const ProcessResult result = run_export({c.published, c.out, "--public-url", "http://a"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("nothing exported: " + c.out + c.reason + c.published),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
    // The comparison runs after each case, so the listing taken before the loop stays valid for
    // the next one.
    EXPECT_EQ(tree_of(folder.path()), listed_before);
  }
  EXPECT_EQ(read_text(folder / "out/published/store/setup.exe"), "MZ setup 0.4.0");
}

// Replaces the setup file and the archive by links to a neighbouring folder. In contrast with the
// link to store/setup.exe that write_published_folder makes, these lead out of the published
// folder and must not be followed.
TEST(PackServerExport, LeavesOutWhatALinkBringsFromOutsideTheFolder) {
  TemporaryFolder folder;
  write_published_folder(folder / "published", "livery = {}");
  write_text(folder / "private/setup.exe", "not to publish");
  // The entry lies in the livery folder that pack 7 names, so the place the link leads to is the
  // reason for leaving the pack out, not the content.
  write_stored_zip(folder / "private/tiger.zip", {{"F-16C_50/Tiger/a.dds", "private"}});
  fs::remove(folder / "published/setup/OrnawaySetup-0.4.0.exe");
  fs::create_symlink(folder / "private/setup.exe",
                     folder / "published/setup/OrnawaySetup-0.4.0.exe");
  fs::remove(folder / "published/packs/tiger.zip");
  // Resolved from published/packs, the two steps up reach the temporary folder, and from there
  // private/tiger.zip. The setup link above is absolute, so both kinds are covered.
  fs::create_symlink("../../private/tiger.zip", folder / "published/packs/tiger.zip");

  const ProcessResult exported = run_export(
      {(folder / "published").string(), (folder / "export").string(), "--public-url", "http://a"});
  // Leaving things out is reported on standard error but is no failure of the export.
  ASSERT_EQ(exported.status, 0) << exported.err;
  for (const std::string line :
       {"pack \"Tiger\" left out: \"packs/tiger.zip\" leads outside the folder",
        "launcher download left out: \"setup/OrnawaySetup-0.4.0.exe\" leads outside the folder"}) {
    EXPECT_NE(exported.err.find(line), std::string::npos) << line << "\n" << exported.err;
  }
  // Neither packs nor api/download is created when nothing goes into it. The launcher's version
  // comes from the catalogue alone, so it is still answered without a setup file.
  EXPECT_EQ(tree_of(folder / "export"), (Strings{".ornaway-export", "api", "api/launcher",
                                                 "api/launcher/version", "api/manifest"}));
}

TEST(PackServerExport, WritesNothingWhenTheCatalogueOrTheCommandLineIsWrong) {
  TemporaryFolder folder;
  write_text(folder / "published/catalogue.json", "{");
  // A valid catalogue without squadrons, so that in the cases using it only the command line can
  // be the cause of the refusal.
  write_text(folder / "good/catalogue.json", R"({"squadrons":[]})");
  const std::string published = (folder / "published").string();
  const std::string good = (folder / "good").string();
  const std::string out = (folder / "out").string();
  // Status 1 is for a folder whose content is wrong, 2 for a wrong command line.
  struct Case {
    Strings arguments;
    int status;
    std::string message;
  };
  // In the case with one folder, the value after --public-url must not be taken for the missing
  // second folder.
  const std::vector<Case> cases = {
      {{published, out, "--public-url", "http://a"}, 1, "catalogue.json is not valid JSON"},
      {{good, out}, 2, "--public-url needs the http:// or https:// address that OUT"},
      {{good, out, "--public-url", "packs.example.org"}, 2, "--public-url needs the http://"},
      {{good, "--public-url", "http://a"}, 2, "expected the folder to publish and the folder"},
      {{good, out, "x", "--public-url", "http://a"}, 2, "unexpected argument x"},
      {{good, out, "--public-url"}, 2, "--public-url needs a value"},
  };
  const Strings listed_before = tree_of(folder.path());
  for (const Case& bad : cases) {
    const ProcessResult result = run_export(bad.arguments);
    EXPECT_EQ(result.status, bad.status) << bad.message;
    EXPECT_NE(result.err.find(bad.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // An equal listing shows that neither the target nor a staging folder was created.
    EXPECT_EQ(tree_of(folder.path()), listed_before) << bad.message;
  }
}

// The texts that ornaway-invoke prints for a command, with the server's address replaced by
// a fixed word so that two servers can be compared.
std::string invoked(const std::string& command, const json& arguments, const std::string& base_url,
                    const fs::path& temporary) {
  // Failures of the command are not checked here: they come back as text that starts with "err ",
  // which a caller may expect. TMPDIR keeps temporary files inside the test's own folder.
  const ProcessResult result =
      run_process(built_program("ornaway-invoke"), {command, arguments.dump()},
                  {"TMPDIR=" + temporary.string()});
  // How many download events come before the last depends on how the bytes arrive, not on the
  // server: only the download's end is compared.
  std::string out;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("event ")) {
      // The payload starts at the first brace of the line. It is const, and operator[] on a const
      // json needs the key to exist, so an event must have "phase", and a download event also
      // "done" and "total".
      const json payload = json::parse(line.substr(line.find('{')));
      // With a total of 700000, an event with done at 300000 is dropped and the one with 700000 is
      // kept.
      if (payload["phase"] == "download" && payload["done"] != payload["total"]) continue;
    }
    out += line + '\n';
  }
  // Each search starts again from the beginning and ends because "SERVER" does not contain the
  // address. An empty base_url would be found at 0 without end, so callers must first make sure
  // that the server has an address.
  for (std::size_t at = out.find(base_url); at != std::string::npos; at = out.find(base_url)) {
    out.replace(at, base_url.size(), "SERVER");
  }
  return out;
}

TEST(PackServerExport, NginxServingAnExportAnswersTheLauncherAsTheRunningServerDoes) {
  // Without a usable nginx the test is skipped with the reason, not failed.
  if (const auto missing = NginxProcess::missing_reason()) GTEST_SKIP() << *missing;
  TemporaryFolder folder;
  write_published_folder(folder / "published", "livery = {}");
  // nginx starts before the tree exists, because the export needs its address for --public-url.
  NginxProcess nginx(folder / "export");
  ASSERT_FALSE(nginx.base_url().empty()) << nginx.error_log();
  const ProcessResult exported =
      run_export({(folder / "published").string(), (folder / "export").string(), "--public-url",
                  nginx.base_url()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  PackServerProcess server(folder / "published");
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();
  fs::create_directories(folder / "temporary");

  // Runs one command against both servers, with arguments built separately from each address, and
  // compares the normalised texts. A difference marks the test failed without ending it; the nginx
  // text is returned for further checks.
  const auto both = [&](const std::string& command,
                        const std::function<json(const std::string&)>& arguments_for) {
    const std::string from_server =
        invoked(command, arguments_for(server.base_url()), server.base_url(), folder / "temporary");
    const std::string from_nginx =
        invoked(command, arguments_for(nginx.base_url()), nginx.base_url(), folder / "temporary");
    EXPECT_EQ(from_nginx, from_server) << command;
    return from_nginx;
  };
  const auto base_only = [](const std::string& base) { return json{{"baseUrl", base + "/"}}; };

  const std::string manifest = both("fetch_manifest", base_only);
  // Equal texts alone could be two equal errors, so the content is checked too.
  EXPECT_NE(manifest.find(R"("url":"SERVER/packs/7.zip")"), std::string::npos) << manifest;
  EXPECT_EQ(both("fetch_launcher_version", base_only), "ok {\"version\":\"0.4.0\"}\n");

  // The pack to install must carry the real address of its server. The text in manifest has
  // "SERVER" in its place, so the manifest is fetched again here and read unchanged.
  const std::string installed = both("install_pack", [&](const std::string& base) {
    const ProcessResult fetched =
        run_process(built_program("ornaway-invoke"), {"fetch_manifest", base_only(base).dump()});
    // Drops the three characters of "ok " before the JSON.
    const json answer = json::parse(fetched.out.substr(3));
    // Each server gets its own target folder, so the second installation cannot find files of the
    // first.
    const std::string liveries =
        (folder / (base == nginx.base_url() ? "nginx" : "server") / "Liveries").string();
    return json{{"pack", answer["squadrons"][0]["packs"][0]},
                {"liveriesDir", liveries},
                {"aliases", answer["aircraft_aliases"]}};
  });
  // Progress events stand before the result, so only the end of the text is fixed.
  EXPECT_TRUE(installed.ends_with("ok null\n")) << installed;
  EXPECT_EQ(tree_of(folder / "nginx/Liveries"), tree_of(folder / "server/Liveries"));
  // Equal bytes mean that the state file holds nothing that differs between the two servers, such
  // as their addresses.
  EXPECT_EQ(read_text(folder / "nginx/Liveries/.ornaway.json"),
            read_text(folder / "server/Liveries/.ornaway.json"));
  EXPECT_TRUE(read_text(folder / "nginx/Liveries/F-16C_50/Tiger/tiger.dds") ==
              random_bytes(700000, 7));

  // A resumed download asks for the rest of the archive.
  httplib::Client client(nginx.base_url());
  const auto part = client.Get("/packs/7.zip", {{"Range", "bytes=1000-"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_TRUE(part->body == read_text(folder / "published/packs/tiger.zip").substr(1000));
  const auto manifest_answer = client.Get("/api/manifest");
  ASSERT_TRUE(manifest_answer);
  // The exported api/manifest has no file extension, from which nginx usually derives the type, so
  // the type must be set for it by configuration.
  EXPECT_EQ(manifest_answer->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(manifest_answer->get_header_value("Cache-Control"), "no-cache");
  const auto index_answer = client.Get("/packs/7.index.json");
  ASSERT_TRUE(index_answer);
  EXPECT_EQ(index_answer->status, 200);
  EXPECT_EQ(index_answer->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(index_answer->body, read_text(folder / "export/packs/7.index.json"));
  // The marker file is part of the tree but must not be reachable over HTTP.
  EXPECT_EQ(client.Get("/.ornaway-export")->status, 404);

  // A catalogue without a launcher, exported again under the running nginx: both answer the
  // version check with the same failure.
  json catalogue = json::parse(read_text(folder / "published/catalogue.json"));
  catalogue.erase("launcher");
  write_text(folder / "published/catalogue.json", catalogue.dump());
  ASSERT_EQ(run_export({(folder / "published").string(), (folder / "export").string(),
                        "--public-url", nginx.base_url()})
                .status,
            0);
  // The comparison inside both would also pass if both still answered a version, so the failure
  // itself is checked.
  EXPECT_TRUE(both("fetch_launcher_version", base_only).starts_with("err "));
  // The setup file of the earlier export must be gone from the tree.
  EXPECT_EQ(client.Get("/api/download/launcher")->status, 404);
}

}  // namespace
}  // namespace ornaway::testing
