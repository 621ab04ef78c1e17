/*
 * Starts the real pack server on a temporary folder and checks what it publishes over HTTP and
 * what it logs. A test writes archives and a catalogue built with pack and catalogue_of, starts a
 * PackServerProcess, reads the address it reports and sends requests through get. An empty address
 * means that the server ended instead of serving, which is a failure in most tests and the
 * expected result in the last one. Expected sizes, digests and ranges are computed from the
 * archive as read back from disk, so they do not depend on how the ZIP writer lays out its bytes.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "base/pack_index.h"
#include "support/pack_server_process.h"
#include "support/process.h"
#include "support/run_tool.h"
#include "support/sha256_hex.h"
#include "support/stored_zip.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::testing {
namespace {

using nlohmann::json;

// A copy of the parts of a response that the tests look at; status 0 means that no answer came.
struct Answer {
  int status = 0;
  std::string body;
  httplib::Headers headers;
};

// Any HTTP status is a normal result here, since many tests expect 404 or 416. Only a request
// without an answer marks the test failed, and then the caller goes on with an empty Answer.
Answer get(const std::string& base_url, const std::string& path,
           const httplib::Headers& headers = {}) {
  httplib::Client client(base_url);
  const auto result = client.Get(path.c_str(), headers);
  if (!result) {
    ADD_FAILURE() << "no answer for " << base_url << path;
    return {};
  }
  return {result->status, result->body, result->headers};
}

// Gives a complete entry with version 1; tests overwrite or add single fields afterwards. The
// archive path is relative to the published folder.
json pack(std::int64_t id, const std::string& name, const std::string& archive,
          const std::vector<std::string>& liveries) {
  return {{"id", id},     {"name", name},      {"aircraft", {"F-16C_50"}}, {"liveries", liveries},
          {"version", 1}, {"archive", archive}};
}

// Wraps the packs in a single squadron. The argument must already be a JSON array, even for one
// pack or none, because it is put in as it stands.
json catalogue_of(const json& packs) {
  return {{"squadrons", {{{"tag", "ORN"}, {"name", "Ornaway"}, {"packs", packs}}}}};
}

// Sound content for a pack that names the livery F-16C_50/Tiger: the leading Liveries/ is not part
// of that reference. The 100000 bytes give the range requests enough to cut from.
const std::vector<StoredEntry> tiger_entries = {
    {"Liveries/F-16C_50/Tiger/description.lua", "livery = {}"},
    {"Liveries/F-16C_50/Tiger/tiger.dds", std::string(100000, 'T')},
};

TEST(PackServer, PublishesEachPackWithTheSizeDigestAndAddressOfItsArchive) {
  TemporaryFolder folder;
  write_stored_zip(folder / "packs/tiger.zip", tiger_entries);
  const std::string archive = read_text(folder / "packs/tiger.zip");
  json tiger = pack(7, "Tiger Meet", "packs/tiger.zip", {"F-16C_50/Tiger"});
  // The description is optional, as the other tests leave it out. Version 3 replaces the 1 set by
  // pack, so a fixed version in the manifest would be noticed.
  tiger["description"] = "Tigres";
  tiger["version"] = 3;
  json catalogue = catalogue_of(json::array({tiger}));
  // Without json::array the pair of strings would be read as a key and its value, and the aliases
  // would become an object.
  catalogue["aircraft_aliases"] = json::array({{"F-16C_50", "F-16C_bl_50"}});
  // A launcher with a version but no setup file is enough for the version request.
  catalogue["launcher"] = {{"version", "0.4.0"}};
  write_text(folder / "catalogue.json", catalogue.dump());

  PackServerProcess server(folder.path());
  ASSERT_TRUE(server.base_url().starts_with("http://127.0.0.1:")) << server.standard_error();

  // The index is fetched before the expected manifest is built, because the manifest must hold the
  // digest and the size of exactly those bytes.
  const Answer manifest = get(server.base_url(), "/api/manifest");
  EXPECT_EQ(manifest.status, 200);
  const Answer index = get(server.base_url(), "/packs/7.index.json");
  EXPECT_EQ(index.status, 200);
  // The whole document is compared, so a field too many fails as well. The archive path and the
  // launcher entry of the catalogue, for example, must not appear in the manifest.
  const json expected = {{"squadrons",
                          {{{"tag", "ORN"},
                            {"name", "Ornaway"},
                            {"packs",
                             {{{"id", 7},
                               {"name", "Tiger Meet"},
                               {"description", "Tigres"},
                               {"aircraft", {"F-16C_50"}},
                               {"liveries", {"F-16C_50/Tiger"}},
                               {"size_bytes", archive.size()},
                               {"version", 3},
                               {"sha256", sha256_hex(archive)},
                               {"url", server.base_url() + "/packs/7.zip"},
                               {"index_url", server.base_url() + "/packs/7.index.json"},
                               {"index_sha256", sha256_hex(index.body)},
                               {"index_size_bytes", index.body.size()}}}}}}},
                         {"aircraft_aliases", json::array({{"F-16C_50", "F-16C_bl_50"}})}};
  EXPECT_EQ(json::parse(manifest.body), expected);

  const Answer download = get(server.base_url(), "/packs/7.zip");
  EXPECT_EQ(download.status, 200);
  EXPECT_TRUE(download.body == archive);
  EXPECT_EQ(download.headers.find("Content-Length")->second, std::to_string(archive.size()));

  const Answer version = get(server.base_url(), "/api/launcher/version");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(json::parse(version.body), (json{{"version", "0.4.0"}}));
  // An id that the catalogue does not have gives 404.
  EXPECT_EQ(get(server.base_url(), "/packs/8.zip").status, 404);
}

TEST(PackServer, PublishesBesideEachArchiveAnIndexOfWhereEachFileLiesAndWhatItHolds) {
  TemporaryFolder folder;
  using zip_writer::Method;
  // Each file entry makes its bytes harder to find or its name harder to read in another way. With
  // a data descriptor the sizes follow the data instead of standing in the local header, and ZIP64
  // fields lengthen the header, so the data offset cannot be a fixed distance from it. Bit 11 of
  // the flags marks the name as UTF-8. Backslashes and a missing Liveries/ prefix must lead to the
  // same form of path.
  const std::vector<zip_writer::Entry> entries = {
      {.name = "Liveries/"},
      {.name = "Liveries/F-16C_50/Tiger/"},
      {.name = "Liveries/F-16C_50/Tiger/description.lua",
       .data = std::string(5000, 'd'),
       .method = Method::deflate},
      {.name = "Liveries\\F-16C_50\\Tiger\\tiger.dds",
       .data = random_bytes(30000, 3),
       .method = Method::xz,
       .data_descriptor = true},
      {.name = "Liveries/F-16C_50/Tiger/Grüße.txt",
       .data = "hallo",
       .flags = 1 << 11,
       .zip64 = true},
      {.name = "F-16C_50/Tiger/readme.txt", .data = "read me", .method = Method::zstandard},
  };
  std::filesystem::create_directories(folder / "packs");
  zip_writer::write_zip(folder / "packs/tiger.zip", entries);
  // Without the Liveries/ prefix and with case ignored, both names become f-16c_50/twice/a.dds.
  // The archive itself is readable and the pack acceptable.
  write_stored_zip(folder / "packs/twice.zip",
                   {{"F-16C_50/Twice/a.dds", "1"}, {"Liveries/F-16C_50/Twice/A.dds", "2"}});
  write_text(folder / "catalogue.json",
             catalogue_of(json::array({pack(7, "Tiger", "packs/tiger.zip", {"F-16C_50/Tiger"}),
                                       pack(8, "Twice", "packs/twice.zip", {"F-16C_50/Twice"})}))
                 .dump());
  const std::string archive = read_text(folder / "packs/tiger.zip");
  PackServerProcess server(folder.path());
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();

  const json manifest = json::parse(get(server.base_url(), "/api/manifest").body);
  const json& tiger = manifest["squadrons"][0]["packs"][0];
  const Answer index_answer = get(server.base_url(), "/packs/7.index.json");
  ASSERT_EQ(index_answer.status, 200);
  EXPECT_EQ(index_answer.headers.find("Content-Type")->second, "application/json");
  // The manifest vouches for the index by digest and size, so they must match the body byte for
  // byte, not just the JSON it holds.
  EXPECT_EQ(tiger["index_sha256"], sha256_hex(index_answer.body));
  EXPECT_EQ(tiger["index_size_bytes"], index_answer.body.size());
  const auto index = read_pack_index(index_answer.body);
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->archive_size, archive.size());
  EXPECT_EQ(index->archive_sha256, sha256_hex(archive));
  // These four bytes begin an entry of the central directory in the ZIP format, so the offset must
  // point at its first entry.
  EXPECT_EQ(archive.substr(index->directory_offset, 4), "PK\x01\x02");

  // Folders are left out; each file's bytes in the archive are its compressed data.
  const std::vector<std::size_t> files = {2, 3, 4, 5};
  // The paths the index should give, in archive order: no Liveries/ prefix and forward slashes
  // only. The numbers in files are positions in entries, where 0 and 1 are the folders.
  const std::vector<std::string> paths = {"F-16C_50/Tiger/description.lua",
                                          "F-16C_50/Tiger/tiger.dds", "F-16C_50/Tiger/Grüße.txt",
                                          "F-16C_50/Tiger/readme.txt"};
  // Fatal on a mismatch, because the loop below indexes both lists by the same position.
  ASSERT_EQ(index->files.size(), files.size());
  for (std::size_t at = 0; at < files.size(); ++at) {
    const zip_writer::Entry& entry = entries[files[at]];
    const PackIndexFile& file = index->files[at];
    EXPECT_EQ(file.path, paths[at]);
    // The size and the digest are those of the unpacked file, while compressed_size below counts
    // the bytes in the archive.
    EXPECT_EQ(file.size, entry.data.size()) << file.path;
    EXPECT_EQ(file.sha256, sha256_hex(entry.data)) << file.path;
    // A ZIP local file header begins with these bytes; the header offset must point at it, and the
    // data offset past it.
    EXPECT_EQ(archive.substr(file.header_offset, 4), "PK\x03\x04") << file.path;
    // Compresses the data a second time and compares it with the slice of the archive. This needs
    // compress to give the same bytes for the same input as it did when the archive was written.
    EXPECT_TRUE(archive.substr(file.data_offset, file.compressed_size) ==
                zip_writer::compress(entry.method, entry.data))
        << file.path;
  }

  // A pack whose files no index can tell apart is published all the same, without one.
  const json& twice = manifest["squadrons"][0]["packs"][1];
  EXPECT_EQ(twice["id"], 8);
  EXPECT_FALSE(twice.contains("index_url") || twice.contains("index_sha256") ||
               twice.contains("index_size_bytes"))
      << twice;
  EXPECT_EQ(get(server.base_url(), "/packs/8.index.json").status, 404);
  // The log names the path in its folded form, in which the two entries collide.
  EXPECT_NE(server.standard_error().find(
                "pack \"Twice\" published without an index: the path \"f-16c_50/twice/a.dds\" "
                "stands twice"),
            std::string::npos)
      << server.standard_error();
}

TEST(PackServer, AnswersTheRestOfAnArchiveWhileItsValidatorStillHolds) {
  TemporaryFolder folder;
  write_stored_zip(folder / "packs/tiger.zip", tiger_entries);
  const std::string archive = read_text(folder / "packs/tiger.zip");
  write_text(
      folder / "catalogue.json",
      catalogue_of(json::array({pack(7, "Tiger", "packs/tiger.zip", {"F-16C_50/Tiger"})})).dump());
  PackServerProcess server(folder.path());
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();

  const Answer whole = get(server.base_url(), "/packs/7.zip");
  ASSERT_EQ(whole.status, 200);
  // The validator that a client keeps with a partial download and sends back when it resumes.
  const auto tag = whole.headers.find("ETag");
  ASSERT_NE(tag, whole.headers.end());
  // Starts at six tenths of the archive: for 100500 bytes that would be 60300. The checks below
  // repeat the expression in the same order, since integer division done first could round to
  // another number.
  const std::string from = "bytes=" + std::to_string(archive.size() * 6 / 10) + "-";

  // The tag still fits, so only the rest is sent, with 206.
  const Answer rest =
      get(server.base_url(), "/packs/7.zip", {{"Range", from}, {"If-Range", tag->second}});
  EXPECT_EQ(rest.status, 206);
  EXPECT_TRUE(rest.body == archive.substr(archive.size() * 6 / 10));
  // Content-Range gives the last byte inclusively, hence size minus 1, followed by the full size.
  EXPECT_EQ(rest.headers.find("Content-Range")->second,
            "bytes " + std::to_string(archive.size() * 6 / 10) + "-" +
                std::to_string(archive.size() - 1) + "/" + std::to_string(archive.size()));

  // With a tag that does not fit, the range must be ignored and the whole archive sent with 200. A
  // client would otherwise join the parts of two different archives.
  const Answer changed =
      get(server.base_url(), "/packs/7.zip", {{"Range", from}, {"If-Range", "\"other\""}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_TRUE(changed.body == archive);

  // Byte numbers start at 0, so a start equal to the size is already one past the last byte and
  // cannot be satisfied.
  const Answer past_the_end = get(server.base_url(), "/packs/7.zip",
                                  {{"Range", "bytes=" + std::to_string(archive.size()) + "-"}});
  EXPECT_EQ(past_the_end.status, 416);

  // Closed ranges, as an update asks for its entries; one that ends past the file stands for the
  // bytes up to its end, and several in one request get the whole file rather than multipart.
  const std::uint64_t last = archive.size() - 1;
  // HTTP ranges include their last byte, while end does not: bytes=10-19 has first 10 and end 20,
  // so 10 bytes. The form bytes=-10 asks for the last ten bytes. A range that can be satisfied has
  // an end of at least 1, which leaves 0 free to mark the whole file.
  const struct {
    std::string range;
    std::uint64_t first;
    std::uint64_t end;  // past the last byte; 0 for the whole file with 200
  } ranges[] = {
      {"bytes=10-19", 10, 20},
      {"bytes=" + std::to_string(last) + "-" + std::to_string(last), last, last + 1},
      {"bytes=100-" + std::to_string(archive.size() + 5000), 100, archive.size()},
      {"bytes=-10", archive.size() - 10, archive.size()},
      {"bytes=0-1,5-6", 0, 0},
  };
  for (const auto& item : ranges) {
    // No If-Range is sent, so the range applies without a condition.
    const Answer part = get(server.base_url(), "/packs/7.zip", {{"Range", item.range}});
    if (item.end == 0) {
      EXPECT_EQ(part.status, 200) << item.range;
      EXPECT_TRUE(part.body == archive) << item.range;
      continue;
    }
    EXPECT_EQ(part.status, 206) << item.range;
    EXPECT_TRUE(part.body == archive.substr(item.first, item.end - item.first)) << item.range;
    // end is turned back into the inclusive last byte: 20 becomes 19 in "bytes 10-19/" and the
    // size.
    EXPECT_EQ(part.headers.find("Content-Range")->second, "bytes " + std::to_string(item.first) +
                                                              "-" + std::to_string(item.end - 1) +
                                                              "/" + std::to_string(archive.size()))
        << item.range;
  }
}

// Checks the server against the launcher's own client code, run through ornaway-invoke, and not
// only against a plain HTTP client.
TEST(PackServer, AnswersFetchManifestFromOrnawayInvoke) {
  TemporaryFolder folder;
  write_stored_zip(folder / "tiger.zip", tiger_entries);
  write_text(folder / "catalogue.json",
             catalogue_of(json::array({pack(1, "Tiger", "tiger.zip", {"F-16C_50/Tiger"})})).dump());
  PackServerProcess server(folder.path());
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();

  // The address is passed with a slash at the end, which the command must accept.
  const json arguments = {{"baseUrl", server.base_url() + "/"}};
  const ProcessResult invoked =
      run_process(built_program("ornaway-invoke"), {"fetch_manifest", arguments.dump()});
  EXPECT_EQ(invoked.status, 0) << invoked.err;
  // Fatal, because the next line cuts off the three characters of "ok " and parses the rest as
  // JSON.
  ASSERT_TRUE(invoked.out.starts_with("ok ")) << invoked.out;
  const json answer = json::parse(invoked.out.substr(3));
  EXPECT_EQ(answer, json::parse(get(server.base_url(), "/api/manifest").body));
  // The address is built from the id; the archive lies at the top of the folder, not in a packs
  // folder.
  EXPECT_EQ(answer["squadrons"][0]["packs"][0]["url"], server.base_url() + "/packs/1.zip");
}

// Puts many faulty packs and one good one into a single catalogue and starts the server once. One
// bad pack must neither stop the server nor keep the good pack from being published, and the log
// must give the reason for each.
TEST(PackServer, LeavesOutEachPackThatFailsACheckAndPublishesTheRest) {
  TemporaryFolder folder;
  // The name finds the pack's line in the log, so it must be unique; the reason is a part of that
  // line.
  struct Case {
    std::string name;
    std::vector<StoredEntry> entries;
    std::vector<std::string> liveries;
    std::string reason;
  };
  // Many cases with a bad entry name have no liveries, yet the name must be the reason given. The
  // strings with a NUL carry their length, 20 and 15, because a string built from a plain literal
  // would end at the NUL. State files are recognised in any case and below a Liveries folder,
  // while a livery reference must match the case of the archive. Tiger_entries is used where only
  // the reference is wrong.
  const std::vector<Case> cases = {
      {"Dots", {{"Liveries/F-16C_50/../../x.txt", "x"}}, {}, "has a '..' component"},
      {"Dots after backslash", {{"F-16C_50\\..\\x.txt", "x"}}, {}, "has a '..' component"},
      {"Absolute", {{"/F-16C_50/Skin/a.dds", "x"}}, {"F-16C_50/Skin"}, "is an absolute path"},
      {"Absolute backslash", {{"\\F-16C_50\\Skin\\a.dds", "x"}}, {}, "is an absolute path"},
      {"Drive", {{"C:/Windows/x", "x"}}, {}, "holds a ':'"},
      {"Stream", {{"F-16C_50/Skin/a.dds:s", "x"}}, {}, "holds a ':'"},
      {"NUL", {{std::string("F-16C_50/Skin\0/a.dds", 20), "x"}}, {}, "holds a control character"},
      {"Line feed", {{"F-16C_50/Sk\nin/a.dds", "x"}}, {}, "holds a control character"},
      {"State file", {{".ornaway.json", "{}"}}, {}, "would overwrite the launcher's own files"},
      {"State file in Liveries", {{"liveries/.ORNAWAY.JSON", "{}"}}, {}, "launcher's own files"},
      {"Lock", {{".ornaway.lock/x", "x"}}, {}, "would overwrite the launcher's own files"},
      {"Reference with NUL", tiger_entries, {std::string("F-16C_50/Tiger\0", 15)}, "is not of"},
      {"One part", tiger_entries, {"F-16C_50"}, "is not of the form Aircraft/LiveryName"},
      {"Three parts", tiger_entries, {"F-16C_50/Tiger/x"}, "is not of the form"},
      {"Dots only", tiger_entries, {"F-16C_50/. ."}, "is not of the form"},
      {"Backslash", tiger_entries, {"F-16C_50\\Tiger"}, "is not of the form"},
      {"Missing folder", tiger_entries, {"F-16C_50/Lion"}, "names no folder of the archive"},
      {"File in place of folder", {{"F-16C_50/Tiger", "x"}}, {"F-16C_50/Tiger"}, "names no folder"},
      {"Other case", tiger_entries, {"f-16c_50/tiger"}, "names no folder"},
      {"Another livery",
       {{"F-16C_50/Tiger/a.dds", "a"}, {"A-10C/Other/x.dds", "x"}},
       {"F-16C_50/Tiger"},
       "entry \"A-10C/Other/x.dds\" lies outside the pack's livery folders"},
      {"File beside the liveries",
       {{"F-16C_50/Tiger/a.dds", "a"}, {"Liveries/F-16C_50/readme.txt", "x"}},
       {"F-16C_50/Tiger"},
       "entry \"Liveries/F-16C_50/readme.txt\" lies outside"},
  };
  json packs = json::array();
  // The cases count up from 100, and the packs added by hand below start at 200, so the table must
  // stay below a hundred cases to keep ids distinct.
  std::int64_t id = 100;
  for (const Case& bad : cases) {
    const std::string archive = "bad-" + std::to_string(id) + ".zip";
    write_stored_zip(folder / archive, bad.entries);
    // The id is raised only here, after the archive name was made from it, so bad-100.zip belongs
    // to pack 100.
    packs.push_back(pack(id++, bad.name, archive, bad.liveries));
  }
  write_text(folder / "not-a-zip.zip", "hello");
  packs.push_back(pack(200, "Not a ZIP", "not-a-zip.zip", {}));
  // Archives whose names are sound but which the launcher could not unpack.
  zip_writer::Entry shrunk;
  shrunk.name = "F-16C_50/Tiger/a.dds";
  // The compressed bytes are given directly, because the archive only has to name a method that
  // the reader does not support; the content is never unpacked.
  shrunk.method = 1;
  shrunk.compressed = "x";
  zip_writer::write_zip(folder / "shrunk.zip", {shrunk});
  packs.push_back(pack(204, "Shrunk", "shrunk.zip", {"F-16C_50/Tiger"}));
  zip_writer::Entry encrypted;
  encrypted.name = "F-16C_50/Tiger/a.dds";
  encrypted.data = "x";
  // Bit 0 of the ZIP flags marks an entry as encrypted. The data itself is plain, so the flag
  // alone must lead to the refusal.
  encrypted.flags = 1;
  zip_writer::write_zip(folder / "encrypted.zip", {encrypted});
  packs.push_back(pack(205, "Encrypted", "encrypted.zip", {"F-16C_50/Tiger"}));
  zip_writer::Entry damaged;
  damaged.name = "F-16C_50/Tiger/a.dds";
  damaged.data = "tiger";
  // Flipping one bit gives a checksum that is sure to differ from the right one. Names and sizes
  // are in order, so the difference shows only when the entry is read and its checksum computed.
  damaged.crc32 = zip_writer::crc32("tiger") ^ 1;
  zip_writer::write_zip(folder / "damaged.zip", {damaged});
  packs.push_back(pack(206, "Damaged", "damaged.zip", {"F-16C_50/Tiger"}));
  // Refused for its path alone: the message differs from the one for a file that does not exist,
  // and no outside.zip is written here.
  packs.push_back(pack(201, "Outside", "../outside.zip", {}));
  // Links that lead out of the folder: to an archive, and through a folder.
  TemporaryFolder elsewhere;
  // The archive would pass the checks on its content, so only its place outside the folder can
  // keep it from being published.
  write_stored_zip(elsewhere / "secret.zip", tiger_entries);
  // The path linked.zip looks harmless as text; the check has to follow the link. The next link
  // does the same for a folder in the middle of a path.
  std::filesystem::create_symlink(elsewhere / "secret.zip", folder / "linked.zip");
  std::filesystem::create_directory_symlink(elsewhere.path(), folder / "linked-folder");
  packs.push_back(pack(207, "Linked out", "linked.zip", {"F-16C_50/Tiger"}));
  packs.push_back(pack(208, "Through a folder", "linked-folder/secret.zip", {"F-16C_50/Tiger"}));
  packs.push_back(pack(202, "No archive", "nothing.zip", {}));
  json mistyped = pack(203, "Mistyped", "good.zip", {});
  // A string instead of a number: the value is not converted, and only this pack is left out.
  mistyped["version"] = "3";
  packs.push_back(mistyped);

  // Accepted: a Liveries folder in any case, either separator, folder entries, no prefix.
  write_stored_zip(
      folder / "good.zip",
      {{"LIVERIES\\F-16C_50\\Tiger\\a.dds", "a"}, {"F-16C_50/Empty/", ""}, {"liveries/", ""}});
  // The livery Empty exists only as a folder entry without files, which is enough for a reference.
  packs.push_back(pack(1, "Good", "good.zip", {"F-16C_50/Tiger", "F-16C_50/Empty"}));
  // Identical but for its name, so the repeated id is the only reason to refuse it. The first pack
  // with an id keeps it, which makes the order of these two lines matter.
  packs.push_back(pack(1, "Same id", "good.zip", {"F-16C_50/Tiger", "F-16C_50/Empty"}));
  write_text(folder / "catalogue.json", catalogue_of(packs).dump());

  PackServerProcess server(folder.path());
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();
  const json manifest = json::parse(get(server.base_url(), "/api/manifest").body);
  // Fatal, because the next line reads the first pack.
  ASSERT_EQ(manifest["squadrons"][0]["packs"].size(), 1u);
  EXPECT_EQ(manifest["squadrons"][0]["packs"][0]["name"], "Good");

  const std::string log = server.standard_error();
  for (const Case& bad : cases) {
    // The closing quote belongs to the search text; without it "Dots" would also match "Dots after
    // backslash".
    EXPECT_NE(log.find("pack \"" + bad.name + "\" left out: "), std::string::npos) << bad.name;
    // Cuts the log down to the line of this pack, so that the reason logged for another pack
    // cannot satisfy the check. A raw line feed from an entry name would end the line early and
    // lose a reason that follows it.
    const auto line = log.substr(log.find("pack \"" + bad.name + "\""));
    EXPECT_NE(line.substr(0, line.find('\n')).find(bad.reason), std::string::npos) << line;
  }
  for (const std::string expected :
       {"pack \"Not a ZIP\" left out: archive cannot be read: invalid Zip archive: ",
        "pack \"Shrunk\" left out: archive cannot be read: unsupported Zip archive: Compression "
        "method not supported",
        "pack \"Encrypted\" left out: archive cannot be read: unsupported Zip archive: Password "
        "required to decrypt file",
        "pack \"Damaged\" left out: archive cannot be read: entry \"F-16C_50/Tiger/a.dds\": "
        "Invalid checksum",
        "pack \"Outside\" left out: \"archive\" must stay inside the folder",
        "pack \"Linked out\" left out: \"linked.zip\" leads outside the folder",
        "pack \"Through a folder\" left out: \"linked-folder/secret.zip\" leads outside the "
        "folder",
        "pack \"No archive\" left out: \"nothing.zip\" is not a file of the folder",
        "pack \"Mistyped\" left out: \"version\" must be a 64-bit integer",
        "pack \"Same id\" left out: id 1 is already used by pack \"Good\""}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
  // A pack that was left out must not be reachable by guessing its address either. The ids stand
  // for a bad entry name, a damaged archive and the two links out of the folder.
  for (const int id : {100, 206, 207, 208}) {
    EXPECT_EQ(get(server.base_url(), "/packs/" + std::to_string(id) + ".zip").status, 404) << id;
  }
}

TEST(PackServer, ServesTheLauncherOnlyWhenTheCatalogueNamesIt) {
  TemporaryFolder folder;
  write_text(folder / "catalogue.json", catalogue_of(json::array()).dump());
  {
    // The block ends this server before the next one is started on the changed folder.
    PackServerProcess server(folder.path());
    EXPECT_EQ(get(server.base_url(), "/api/launcher/version").status, 404);
    EXPECT_EQ(get(server.base_url(), "/api/download/launcher").status, 404);
    // Compared as text, which also fixes the order of the keys and shows that a catalogue without
    // aliases gets no "aircraft_aliases" key.
    EXPECT_EQ(get(server.base_url(), "/api/manifest").body,
              R"({"squadrons":[{"tag":"ORN","name":"Ornaway","packs":[]}]})");
  }
  json catalogue = catalogue_of(json::array());
  catalogue["launcher"] = {{"version", "1.0.0"}, {"file", "setup/OrnawaySetup.exe"}};
  write_text(folder / "catalogue.json", catalogue.dump());
  write_text(folder / "setup/OrnawaySetup.exe", "MZ setup");
  {
    PackServerProcess server(folder.path());
    const Answer download = get(server.base_url(), "/api/download/launcher");
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "MZ setup");
    // The name offered for saving is the last part of the path, without setup/.
    EXPECT_EQ(download.headers.find("Content-Disposition")->second,
              "attachment; filename=\"OrnawaySetup.exe\"");
  }
  // A setup file that is a link out of the folder is not served.
  TemporaryFolder elsewhere;
  write_text(elsewhere / "private.txt", "not to publish");
  // create_symlink fails if the path exists, so the real file has to go first.
  std::filesystem::remove(folder / "setup/OrnawaySetup.exe");
  std::filesystem::create_symlink(elsewhere / "private.txt", folder / "setup/OrnawaySetup.exe");
  PackServerProcess server(folder.path());
  EXPECT_EQ(get(server.base_url(), "/api/download/launcher").status, 404);
  // The refusal is logged, but the server keeps running and answers other requests.
  EXPECT_NE(server.standard_error().find("launcher download left out: "
                                         "\"setup/OrnawaySetup.exe\" leads outside the folder"),
            std::string::npos)
      << server.standard_error();
}

TEST(PackServer, PublishesAChangedFolderWithoutARestart) {
  TemporaryFolder folder;
  write_stored_zip(folder / "tiger.zip", tiger_entries);
  write_text(folder / "catalogue.json",
             catalogue_of(json::array({pack(1, "Tiger", "tiger.zip", {"F-16C_50/Tiger"})})).dump());
  PackServerProcess server(folder.path());
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();
  // Kept for comparison: the digest must change with the archive.
  const json before = json::parse(get(server.base_url(), "/api/manifest").body);

  // Both the archive and the catalogue change while the server runs. Nothing waits before the next
  // request, so that request itself must already show the new state.
  write_stored_zip(folder / "tiger.zip", {{"F-16C_50/Tiger/description.lua", "livery = { 2 }"}});
  json updated = pack(1, "Tiger", "tiger.zip", {"F-16C_50/Tiger"});
  updated["version"] = 12;
  write_text(folder / "catalogue.json", catalogue_of(json::array({updated})).dump());
  const json after = json::parse(get(server.base_url(), "/api/manifest").body);
  EXPECT_EQ(after["squadrons"][0]["packs"][0]["version"], 12);
  EXPECT_NE(after["squadrons"][0]["packs"][0]["sha256"],
            before["squadrons"][0]["packs"][0]["sha256"]);
  // The digest is compared with the file now on disk, which rules out a new version number beside
  // an old digest.
  EXPECT_EQ(after["squadrons"][0]["packs"][0]["sha256"],
            sha256_hex(read_text(folder / "tiger.zip")));

  // A catalogue broken while serving keeps the last publication.
  write_text(folder / "catalogue.json", "{");
  // At startup the same broken catalogue ends the server with status 1. Once something has been
  // published, the server goes on answering with that, unchanged in every field.
  EXPECT_EQ(json::parse(get(server.base_url(), "/api/manifest").body), after);
  EXPECT_NE(
      server.standard_error().find("catalogue.json is not valid JSON; the last publication stays"),
      std::string::npos);
}

TEST(PackServer, BuildsAddressesFromThePublicUrlWhenGivenOne) {
  TemporaryFolder folder;
  write_stored_zip(folder / "tiger.zip", tiger_entries);
  write_text(folder / "catalogue.json",
             catalogue_of(json::array({pack(1, "Tiger", "tiger.zip", {"F-16C_50/Tiger"})})).dump());
  // The slash at the end must be dropped, or the addresses made by appending "/packs/1.zip" would
  // hold two slashes. No request is sent, since the public address does not lead to this process.
  PackServerProcess server(folder.path(), {"--public-url", "https://packs.example.org/ornaway/"});
  EXPECT_EQ(server.base_url(), "https://packs.example.org/ornaway");
}

TEST(PackServer, StopsWhenTheCatalogueCannotBeReadOrTheCommandLineIsWrong) {
  TemporaryFolder folder;
  // Status 1 is for a catalogue that cannot be used, 2 for a wrong command line.
  struct Case {
    std::string catalogue;  // empty: no catalogue file
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", {}, 1, "catalogue.json cannot be opened"},
      {"[1", {}, 1, "catalogue.json is not valid JSON"},
      {"[]", {}, 1, "catalogue.json must hold a JSON object"},
      {"{}", {}, 1, "catalogue.json \"squadrons\" must be an array"},
      {R"({"squadrons":[{"tag":"A","packs":[]}]})", {}, 1, "each squadron must have"},
      {R"({"squadrons":[],"aircraft_aliases":["F-16C"]})", {}, 1, "\"aircraft_aliases\" must be"},
      {R"({"squadrons":[],"aircraft_aliases":[["F-16C", "A-10C\u0000"]]})", {}, 1, "alias \"A-10C"},
      {R"({"squadrons":[],"aircraft_aliases":[["F-16C", ".."]]})",
       {},
       1,
       "alias \"..\" is not a plain folder name"},
      {R"({"squadrons":[]})", {"--port", "70000"}, 2, "--port needs a number from 0 to 65535"},
      {R"({"squadrons":[]})", {"--verbose"}, 2, "unexpected argument --verbose"},
  };
  for (const Case& bad : cases) {
    // Clears the catalogue of the previous case, so that a case with an empty text has no file
    // whatever its place in the table. Removing a file that is not there is no error.
    std::filesystem::remove(folder / "catalogue.json");
    if (!bad.catalogue.empty()) write_text(folder / "catalogue.json", bad.catalogue);
    PackServerProcess server(folder.path(), bad.arguments);
    EXPECT_EQ(server.base_url(), "") << bad.message;
    // Waits for the process to end and gives its exit status, so a server that kept running
    // despite the error would hold the test here.
    EXPECT_EQ(server.wait(), bad.status) << bad.message;
    EXPECT_NE(server.standard_error().find(bad.message), std::string::npos)
        << server.standard_error();
  }
}

}  // namespace
}  // namespace ornaway::testing
