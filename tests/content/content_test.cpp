/*
 * Compares the packed web page with the source files it was made from, and tries the packer on a
 * separate set of fixture files. The page tests go through find(), which answers with decompressed
 * bytes and a type, while the packer tests hand entries straight to decompress() so that they can
 * also alter them. Each packed path begins with a slash, so appending it to ORNAWAY_WEB_DIR or
 * ORNAWAY_FIXTURE_DIR gives the path of the original.
 */
#include "content/content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ornaway::testing {
std::span<const content::PackedFile> packed_fixture();
}

namespace {

using ornaway::content::PackedFile;

// A file that can't be opened records a failure but doesn't stop the test: the caller goes on with
// an empty string.
std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  EXPECT_TRUE(stream) << file;
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string_view> paths_of(std::span<const PackedFile> files) {
  std::vector<std::string_view> paths;
  for (const PackedFile& file : files) paths.push_back(file.path);
  return paths;
}

TEST(PackedPage, HoldsExactlyThePagesFourFiles) {
  EXPECT_EQ(paths_of(ornaway::content::packed_files()),
            (std::vector<std::string_view>{"/index.html", "/style.css", "/main.js", "/logo.png"}));
}

TEST(PackedPage, ServesEveryFileByteForByteFromItsCompressedForm) {
  for (const PackedFile& packed : ornaway::content::packed_files()) {
    SCOPED_TRACE(std::string(packed.path));
    const std::string original =
        read_bytes(std::string(ORNAWAY_WEB_DIR) + std::string(packed.path));
    const std::string stored(packed.compressed.begin(), packed.compressed.end());
    EXPECT_NE(stored, original) << "held uncompressed";
    const auto served = ornaway::content::find(packed.path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->bytes, original);
  }
}

TEST(PackedPage, AnswersTheRootWithTheEntryPage) {
  const std::string entry = read_bytes(std::string(ORNAWAY_WEB_DIR) + "/index.html");
  for (const std::string_view root : {"", "/"}) {
    const auto served = ornaway::content::find(root);
    ASSERT_TRUE(served.has_value()) << '"' << root << '"';
    EXPECT_EQ(served->bytes, entry);
    EXPECT_EQ(served->mime_type, "text/html");
  }
}

TEST(PackedPage, GivesEachFileATypeThatFitsIt) {
  EXPECT_EQ(ornaway::content::find("/index.html")->mime_type, "text/html");
  EXPECT_EQ(ornaway::content::find("/style.css")->mime_type, "text/css");
  EXPECT_EQ(ornaway::content::find("/main.js")->mime_type, "text/javascript");
  EXPECT_EQ(ornaway::content::find("/logo.png")->mime_type, "image/png");
  // None of the packed files has an unknown extension, so the fallback type is asked for directly.
  EXPECT_EQ(ornaway::content::mime_type_for("/data.bin"), "application/octet-stream");
}

TEST(PackedPage, AnswersNothingForPathsItDoesNotHold) {
  // Paths are matched exactly as given: a change of case, a doubled or trailing slash, a query, a
  // dot segment or a percent escape is not normalised away but finds nothing.
  for (const std::string_view path :
       {"/missing.html", "/index.htm", "/INDEX.HTML", "index.html", "//index.html", "/index.html/",
        "/../web/index.html", "/web/index.html", "/index.html?x=1", "/.",
        "/%2e%2e/CMakeLists.txt"}) {
    EXPECT_FALSE(ornaway::content::find(path).has_value()) << path;
  }
}

TEST(Packer, RoundTripsEmptyBinaryNestedAndLargeFiles) {
  const auto files = ornaway::testing::packed_fixture();
  // Stops here on a mismatch, because the size checks at the end rely on files[3] being the large
  // file.
  ASSERT_EQ(paths_of(files),
            (std::vector<std::string_view>{"/empty.txt", "/all_bytes.bin",
                                           "/nested/name with space.txt", "/large.txt"}));
  for (const PackedFile& packed : files) {
    SCOPED_TRACE(std::string(packed.path));
    const std::string original =
        read_bytes(std::string(ORNAWAY_FIXTURE_DIR) + std::string(packed.path));
    EXPECT_EQ(packed.size, original.size());
    EXPECT_EQ(ornaway::content::decompress(packed), original);
  }
  EXPECT_EQ(files[3].size, 262144u);
  EXPECT_LT(files[3].compressed.size(), files[3].size);
}

TEST(Packer, RefusesADamagedOrMisdescribedStream) {
  const PackedFile& large = ornaway::testing::packed_fixture()[3];
  const PackedFile truncated{large.path, large.compressed.first(large.compressed.size() / 2),
                             large.size};
  EXPECT_FALSE(ornaway::content::decompress(truncated).has_value());

  // The stream is intact here and only the stated size is off by one: 262143 or 262145 against
  // 262144 real bytes.
  const PackedFile too_small{large.path, large.compressed, large.size - 1};
  EXPECT_FALSE(ornaway::content::decompress(too_small).has_value());
  const PackedFile too_large{large.path, large.compressed, large.size + 1};
  EXPECT_FALSE(ornaway::content::decompress(too_large).has_value());

  std::vector<unsigned char> flipped(large.compressed.begin(), large.compressed.end());
  // Changes bytes 10, 107, 204 and so on; XOR with a non-zero value is sure to alter each.
  for (std::size_t at = 10; at < flipped.size(); at += 97) flipped[at] ^= 0x5a;
  // Borrows the bytes of `flipped`, which must therefore outlive it.
  const PackedFile corrupted{large.path, flipped, large.size};
  const auto decoded = ornaway::content::decompress(corrupted);
  const std::string original = read_bytes(std::string(ORNAWAY_FIXTURE_DIR) + "/large.txt");
  // Either outcome passes, a refusal or a decoded text that differs; only getting the original
  // back from damaged bytes fails.
  EXPECT_TRUE(!decoded.has_value() || *decoded != original);
}

}  // namespace
