// Archives written by real tools (Info-ZIP zip, 7-Zip, Python's zipfile), and entry names, read
// back through the reader.

#include "zip/archive.h"

#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/temporary_folder.h"
#include "zip-writer/zip_writer.h"
#include "zip/read_entries.h"

namespace ornaway::zip {
namespace {

using testing::livery_like_content;
using testing::read_entries;
using testing::run_tool;
using testing::TemporaryFolder;
namespace writer = zip_writer;

struct ToolCase {
  // Becomes part of the test's name, where GoogleTest takes letters, digits and underscores, and
  // must differ from the other labels.
  const char* label;
  std::vector<std::string> command;  // run in a folder holding a.bin and b.txt, writes pack.zip
  // The number that the ZIP format gives the compression method. It is checked on a.bin alone,
  // since a tool may store a text of 39 bytes like b.txt without compressing it.
  std::uint16_t method;
};

class ArchiveWrittenByTool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ArchiveWrittenByTool, ReadsBackEveryEntryByteForByte) {
  TemporaryFolder folder;
  const std::string binary = livery_like_content();
  const std::string text = "-- description.lua\nname = \"Escadrille\"\n";
  testing::write_text(folder / "a.bin", binary);
  testing::write_text(folder / "b.txt", text);
  ASSERT_TRUE(run_tool(folder.path(), GetParam().command));

  auto entries = read_entries(folder / "pack.zip");
  ASSERT_TRUE(entries) << entries.error();
  // The entries come in the order in which the commands add them, a.bin before b.txt.
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "a.bin");
  EXPECT_EQ((*entries)[0].method, GetParam().method);
  EXPECT_TRUE((*entries)[0].content == binary);
  EXPECT_EQ((*entries)[1].name, "b.txt");
  EXPECT_EQ((*entries)[1].content, text);
}

// Python's ZIP_LZMA is method 14, the same as LZMA from 7-Zip, so two independent writers test the
// reader on one method.
const char* const python_lzma =
    "import zipfile\n"
    "with zipfile.ZipFile('pack.zip', 'w', zipfile.ZIP_LZMA) as z:\n"
    "    z.write('a.bin'); z.write('b.txt')\n";

// Three of the cases share method 8 and differ in layout: ordinary headers, data descriptors, and
// ZIP64 fields forced by -fz. They vary where the reader finds the sizes, not how it decompresses.
INSTANTIATE_TEST_SUITE_P(
    EveryMethod, ArchiveWrittenByTool,
    ::testing::Values(
        ToolCase{"zip_stored", {"zip", "-q", "-0", "pack.zip", "a.bin", "b.txt"}, 0},
        ToolCase{"zip_deflate", {"zip", "-q", "-9", "pack.zip", "a.bin", "b.txt"}, 8},
        ToolCase{"zip_bzip2", {"zip", "-q", "-Z", "bzip2", "pack.zip", "a.bin", "b.txt"}, 12},
        ToolCase{"sevenzip_deflate64",
                 {"7zz", "a", "-tzip", "-mm=Deflate64", "-mx=9", "pack.zip", "a.bin", "b.txt"},
                 9},
        ToolCase{
            "sevenzip_lzma", {"7zz", "a", "-tzip", "-mm=LZMA", "pack.zip", "a.bin", "b.txt"}, 14},
        ToolCase{"sevenzip_xz", {"7zz", "a", "-tzip", "-mm=XZ", "pack.zip", "a.bin", "b.txt"}, 95},
        ToolCase{"python_lzma", {"python3", "-c", python_lzma}, 14},
        // Written to a pipe, zip cannot seek back: sizes and CRC follow the data in descriptors.
        ToolCase{"zip_data_descriptors", {"sh", "-c", "zip -q - a.bin b.txt | cat > pack.zip"}, 8},
        ToolCase{"zip_zip64", {"zip", "-q", "-fz", "pack.zip", "a.bin", "b.txt"}, 8}),
    [](const auto& info) { return info.param.label; });

TEST(EntryNames, AreDecodedAsUtf8WithTheFlagAndAsCodePage437Without) {
  TemporaryFolder folder;
  // In code page 437 the bytes 82, 9c and e1 are é, £ and ß, which take two bytes each in UTF-8.
  // Bit 11 of the flags marks a name as UTF-8, and a byte that is not valid there, such as ff,
  // becomes U+FFFD, written ef bf bd. A closing slash or backslash marks a folder and stays in the
  // name.
  writer::write_zip(folder / "names.zip",
                    {
                        {.name = "Escadrille \x82t\x82/\x9c\xe1.txt"},
                        {.name = "Caf\xc3\xa9/\xe2\x9c\x88.txt", .flags = 1u << 11},
                        {.name = "bad \xff.txt", .flags = 1u << 11},
                        {.name = "F-16C\\Skin\\"},
                        {.name = "F-16C/Empty/"},
                        {.name = "F-16C/file"},
                    });
  auto file = platform::File::open_for_reading(folder / "names.zip");
  ASSERT_TRUE(file);
  // The open file is moved into the archive, so it must not be used through this variable
  // afterwards.
  auto archive = Archive::open(std::move(*file));
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entry_count(), 6u);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Escadrille \xc3\xa9t\xc3\xa9/\xc2\xa3\xc3\x9f.txt", false},
      {"Caf\xc3\xa9/\xe2\x9c\x88.txt", false},
      {"bad \xef\xbf\xbd.txt", false},
      {"F-16C\\Skin\\", true},
      {"F-16C/Empty/", true},
      {"F-16C/file", false},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto entry = archive->entry(i);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->name(), expected[i].first);
    EXPECT_EQ(entry->is_directory(), expected[i].second) << expected[i].first;
  }
}

TEST(EntryNames, CoverTheWholeUpperHalfOfCodePage437LikePython) {
  TemporaryFolder folder;
  std::string name;
  // The counter is an int because a one-byte counter would wrap from ff to 0 and the loop would
  // not end. The name gets 128 bytes, and no UTF-8 flag is set, so Python reads it as code page
  // 437 too.
  for (int byte = 0x80; byte <= 0xFF; ++byte) name += static_cast<char>(byte);
  writer::write_zip(folder / "cp437.zip", {{.name = name}});
  // Python writes the name in binary mode as UTF-8, which keeps the locale out of the comparison.
  ASSERT_TRUE(run_tool(folder.path(), {"python3", "-c",
                                       "import zipfile\n"
                                       "n = zipfile.ZipFile('cp437.zip').namelist()[0]\n"
                                       "open('expected.txt', 'wb').write(n.encode('utf-8'))\n"}));
  auto entries = read_entries(folder / "cp437.zip");
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ((*entries)[0].name, testing::read_text(folder / "expected.txt"));
}

TEST(EmptyArchive, HasNoEntries) {
  TemporaryFolder folder;
  writer::write_zip(folder / "empty.zip", {});
  auto entries = read_entries(folder / "empty.zip");
  // An archive without entries opens as a success with an empty list, not as an error.
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_TRUE(entries->empty());
}

}  // namespace
}  // namespace ornaway::zip
