// Extraction of real archives into a real Liveries folder.

#include "core/extract_zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "support/file_tree.h"
#include "support/run_tool.h"
#include "support/system_texts.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"

namespace ornaway::core {
namespace {

using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;
namespace fs = std::filesystem;
namespace writer = zip_writer;

// Every file and folder under `root`, relative, sorted; folders end with '/'.
std::vector<std::string> tree(const fs::path& root) {
  return testing::tree_of(root, testing::FolderMark::slash);
}

// The data repeats the name exactly as given, so a test can tell from a file's bytes which entry
// wrote it, even after its path was changed on the way.
std::vector<writer::Entry> files(const std::vector<std::string>& names) {
  std::vector<writer::Entry> entries;
  for (const std::string& name : names)
    entries.push_back({.name = name, .data = "data of " + name});
  return entries;
}

// Each test has its own temporary folder, with the archive beside "Saved Games", so a listing of
// that folder also shows a file that lands outside Liveries. A test may call extract several
// times: pack.zip is written anew, while the Liveries folder keeps what earlier calls left.
class Extraction : public ::testing::Test {
 protected:
  std::expected<void, std::string> extract(const std::vector<writer::Entry>& entries) {
    writer::write_zip(m_folder / "pack.zip", entries);
    return extract_zip(m_folder / "pack.zip", liveries());
  }
  // The fixture never creates this folder, so finding it absent after an extraction means that the
  // extraction wrote nothing.
  fs::path liveries() const { return m_folder / "Saved Games" / "DCS" / "Liveries"; }

  TemporaryFolder m_folder;
};

TEST_F(Extraction, DropsOneLeadingLiveriesFolderInAnyCase) {
  // Backslashes count as separators and doubled separators collapse. Only the first component is
  // compared with "Liveries", and only once: "Liveries/Liveries/e.dds" becomes "Liveries/e.dds",
  // and "x/Liveries/d.dds" stays whole because its first component is "x".
  ASSERT_TRUE(extract(files({"Liveries/F-16C_50/Skin/a.dds", "LIVERIES\\F-16C_50\\Skin\\b.dds",
                             "F-16C_50/Skin/c.dds", "x/Liveries/d.dds", "Liveries/Liveries/e.dds",
                             "liVeRies//F-16C_50///Skin/f.dds"})));
  EXPECT_EQ(tree(liveries()),
            (std::vector<std::string>{"F-16C_50/", "F-16C_50/Skin/", "F-16C_50/Skin/a.dds",
                                      "F-16C_50/Skin/b.dds", "F-16C_50/Skin/c.dds",
                                      "F-16C_50/Skin/f.dds", "Liveries/", "Liveries/e.dds", "x/",
                                      "x/Liveries/", "x/Liveries/d.dds"}));
  // The content holds the raw name, which proves that this file came from the entry written with
  // backslashes and capitals.
  EXPECT_EQ(read_text(liveries() / "F-16C_50/Skin/b.dds"),
            "data of LIVERIES\\F-16C_50\\Skin\\b.dds");
}

TEST_F(Extraction, PassesOverNamesWithNothingLeft) {
  // Each of these names is empty once its separators and a leading Liveries are taken away. Such
  // an entry is skipped without an error, and not even the destination folder is made for it.
  ASSERT_TRUE(extract(files({"Liveries/", "Liveries", "/", "//", "", "LIVERIES\\"})));
  EXPECT_FALSE(fs::exists(liveries()));
}

TEST_F(Extraction, OfAnEmptyArchiveWritesNothing) {
  ASSERT_TRUE(extract({}));
  EXPECT_FALSE(fs::exists(liveries()));
}

// An entry name and the form in which the error message shows it. The two differ only for
// "..\x.txt", since backslashes become slashes before the message is built; a doubled slash or a
// leading "Liveries/" is shown as it was.
struct DangerousCase {
  const char* name;
  const char* reported;
};

class DangerousName : public Extraction, public ::testing::WithParamInterface<DangerousCase> {};

TEST_P(DangerousName, StopsTheExtractionAndKeepsWhatCameBefore) {
  // The dangerous entry stands between two ordinary ones: first.dds shows that finished work is
  // kept, and last.dds that nothing after the refusal is written.
  auto result = extract(files({"F-16C/Skin/first.dds", GetParam().name, "F-16C/Skin/last.dds"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            std::string("Chemin dangereux dans l'archive : ") + GetParam().reported);
  // Nothing lands anywhere else, inside the Liveries folder or outside it.
  EXPECT_EQ(tree(m_folder.path()),
            (std::vector<std::string>{
                "Saved Games/", "Saved Games/DCS/", "Saved Games/DCS/Liveries/",
                "Saved Games/DCS/Liveries/F-16C/", "Saved Games/DCS/Liveries/F-16C/Skin/",
                "Saved Games/DCS/Liveries/F-16C/Skin/first.dds", "pack.zip"}));
}

// A ".." component is refused wherever it stands, even when the path would resolve to a place
// inside the folder, as "F-16C/Skin/.." does. A colon is refused both after a drive letter and in
// a file name, where NTFS would read "a.dds:s" as a stream of a.dds. The tests are named by index
// because GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Cases, DangerousName,
                         ::testing::Values(DangerousCase{"F-16C/../../x.txt", "F-16C/../../x.txt"},
                                           DangerousCase{"..\\x.txt", "../x.txt"},
                                           DangerousCase{"Liveries/../x.txt", "Liveries/../x.txt"},
                                           DangerousCase{"/..//x.txt", "/..//x.txt"},
                                           DangerousCase{"F-16C/Skin/..", "F-16C/Skin/.."},
                                           DangerousCase{"C:/Windows/x", "C:/Windows/x"},
                                           DangerousCase{"F-16C/Skin/a.dds:s",
                                                         "F-16C/Skin/a.dds:s"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Extraction, AcceptsDotComponentsThatStayInside) {
  if (testing::on_windows()) {
    GTEST_SKIP() << "Win32 drops the trailing dots of a name: \"...\" names no folder there";
  }
  // Only a component that is exactly ".." means the parent folder. "." disappears from the path,
  // while "..." and "..x" are ordinary folder names, so a check for a leading ".." would refuse
  // too much.
  ASSERT_TRUE(extract(files({"F-16C/./Skin/a.dds", "F-16C/.../b.dds", "F-16C/..x/c.dds"})));
  EXPECT_EQ(read_text(liveries() / "F-16C/Skin/a.dds"), "data of F-16C/./Skin/a.dds");
  EXPECT_EQ(read_text(liveries() / "F-16C/.../b.dds"), "data of F-16C/.../b.dds");
  EXPECT_EQ(read_text(liveries() / "F-16C/..x/c.dds"), "data of F-16C/..x/c.dds");
}

TEST_F(Extraction, ReplacesExistingFilesAndLeavesOthersAlone) {
  // The old content is longer than the new one on purpose: writing over it without truncating
  // would leave its tail after "new".
  write_text(liveries() / "F-16C/Skin/a.dds", "an older and much longer content");
  write_text(liveries() / "F-16C/Skin/mine.dds", "the user's own file");
  // A name that ends with either separator is a folder entry, and its folder is created even
  // though no file goes into it.
  ASSERT_TRUE(extract({{.name = "F-16C/Skin/a.dds", .data = "new"},
                       {.name = "F-16C/Empty/"},
                       {.name = "F-16C\\Other\\"}}));
  EXPECT_EQ(read_text(liveries() / "F-16C/Skin/a.dds"), "new");
  EXPECT_EQ(read_text(liveries() / "F-16C/Skin/mine.dds"), "the user's own file");
  EXPECT_TRUE(fs::is_directory(liveries() / "F-16C/Empty"));
  EXPECT_TRUE(fs::is_empty(liveries() / "F-16C/Empty"));
  EXPECT_TRUE(fs::is_directory(liveries() / "F-16C/Other"));
}

TEST_F(Extraction, StopsAtAFailingEntryAndKeepsTheEntriesBefore) {
  std::vector<writer::Entry> entries = files({"A/1.dds", "A/2.dds", "A/3.dds", "A/4.dds"});
  const std::string big(300000, 'z');
  // The checksum can be judged only once the whole entry has been decoded. By then its 300000
  // bytes have been written, so A/5.dds is expected on disk with its full content although the
  // extraction fails.
  entries.push_back({.name = "A/5.dds", .data = big, .method = writer::deflate, .crc32 = 42});
  entries.push_back({.name = "A/6.dds", .data = "never written"});
  auto result = extract(entries);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid checksum");
  EXPECT_EQ(tree(liveries()), (std::vector<std::string>{"A/", "A/1.dds", "A/2.dds", "A/3.dds",
                                                        "A/4.dds", "A/5.dds"}));
  // The failed file keeps the bytes that reached it.
  EXPECT_EQ(read_text(liveries() / "A/5.dds"), big);
}

// Entries after the failing one are decoded ahead of it on other threads; none of them may reach
// the disk, nor any folder of theirs, even when the failing entry is far larger than what is
// queued for one entry.
TEST_F(Extraction, WritesNothingOfTheEntriesDecodedAheadOfAFailure) {
  std::vector<writer::Entry> entries = files({"A/1.dds", "A/2.dds"});
  const std::string big = testing::random_bytes(9 * 1024 * 1024, 3);
  entries.push_back({.name = "A/big.dds", .data = big, .crc32 = 7});
  // The later entries cover the ways in which something could appear too early: a file in a new
  // folder, a folder entry, a file in a folder that already exists, and a folder entry at the very
  // end.
  for (const std::string name : {"B/x.dds", "C/", "C/y.dds", "A/3.dds", "D/z.dds", "E/"}) {
    entries.push_back({.name = name,
                       .data = name.ends_with('/') ? "" : "later " + name,
                       .method = writer::deflate});
  }
  auto result = extract(entries);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Invalid checksum");
  EXPECT_EQ(tree(liveries()), (std::vector<std::string>{"A/", "A/1.dds", "A/2.dds", "A/big.dds"}));
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 9 MiB.
  EXPECT_TRUE(read_text(liveries() / "A/big.dds") == big);
}

TEST_F(Extraction, GivesTheReadersTextForAnEntryItCannotOpen) {
  // Bit 0 of the flags marks an entry as encrypted. The data here is plain, so the refusal comes
  // from the flag alone.
  auto encrypted = extract({{.name = "A/a.dds", .data = "x", .flags = 1}});
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error(), "unsupported Zip archive: Password required to decrypt file");
  auto unknown = extract({{.name = "A/a.dds", .method = 98, .compressed = "x"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unsupported Zip archive: Compression method not supported");
  // Only the signature of the local header is spoilt. The archive itself still opens, and the
  // failure appears when the entry is reached, so the text lacks the "Zip invalide : " prefix that
  // an archive which cannot be opened gets.
  auto broken = extract({{.name = "A/a.dds", .data = "x", .local_signature = "PK\7\7"}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "invalid Zip archive: Invalid local file header");
}

TEST_F(Extraction, OfAFileThatIsNotAnArchiveSaysZipInvalide) {
  // A web server's error page saved as the pack: it has no end of central directory record (EOCD),
  // which a reader must find first.
  write_text(m_folder / "pack.zip", "<html>502 Bad Gateway</html>");
  auto result = extract_zip(m_folder / "pack.zip", liveries());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Zip invalide : invalid Zip archive: Could not find EOCD");
}

TEST_F(Extraction, OfAMissingArchiveGivesTheSystemsText) {
  auto result = extract_zip(m_folder / "missing.zip", liveries());
  ASSERT_FALSE(result);
  EXPECT_TRUE(testing::is_system_text(result.error(), testing::SystemFailure::not_found));
}

TEST_F(Extraction, ReportsTheDestinationWhenAFileCannotBeCreated) {
  // A folder already has the name that the file needs, so opening the file for writing fails and
  // the message starts with the full destination path.
  fs::create_directories(liveries() / "F-16C/a.dds");
  auto result = extract(files({"F-16C/a.dds"}));
  ASSERT_FALSE(result);
  EXPECT_TRUE(testing::is_system_text(result.error(), testing::SystemFailure::is_a_directory,
                                      (liveries() / "F-16C" / "a.dds").string() + " : "));
}

TEST_F(Extraction, GivesTheSystemsTextWhenAFolderCannotBeCreated) {
  // A plain file stands where the folder must be. The folder is asked for first by a folder entry
  // and then as the parent of a file, and both ways must give the same system text.
  write_text(liveries() / "F-16C", "a file where a folder should be");
  auto folder_entry = extract({{.name = "F-16C/"}});
  ASSERT_FALSE(folder_entry);
  EXPECT_TRUE(
      testing::is_system_text(folder_entry.error(), testing::SystemFailure::already_exists));
  auto parent = extract(files({"F-16C/Skin/a.dds"}));
  ASSERT_FALSE(parent);
  EXPECT_TRUE(testing::is_system_text(parent.error(), testing::SystemFailure::already_exists));
}

TEST_F(Extraction, WritesNamesInTheirDecodedForm) {
  // Bit 11 of the flags says that a name is UTF-8. Without it the bytes are read as code page 437,
  // where 0x82 is "é", so the first name must reach the disk as "Escadrille été".
  ASSERT_TRUE(extract({{.name = "Escadrille \x82t\x82/a.dds", .data = "cp437"},
                       {.name = "Caf\xc3\xa9/b.dds", .data = "utf8", .flags = 1u << 11}}));
  // The names as UTF-8 text: a narrow path is in the ANSI code page on Windows.
  EXPECT_EQ(read_text(liveries() / platform::from_utf8("Escadrille \xc3\xa9t\xc3\xa9/a.dds")),
            "cp437");
  EXPECT_EQ(read_text(liveries() / platform::from_utf8("Caf\xc3\xa9/b.dds")), "utf8");
}

}  // namespace
}  // namespace ornaway::core
