// Extraction of archives made by the standard archivers (Info-ZIP, 7-Zip), which a Windows test
// program does not start: only the Linux build runs this file.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/extract_zip.h"
#include "support/file_tree.h"
#include "support/run_tool.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

using testing::read_text;
using testing::run_tool;
using testing::TemporaryFolder;
using testing::write_text;
namespace fs = std::filesystem;

TEST(ExtractionOfToolArchives, WritesASymbolicLinkEntryAsAnOrdinaryFile) {
  TemporaryFolder folder;
  const fs::path liveries = folder / "Liveries";
  write_text(folder / "src/F-16C/Skin/a.dds", "texture");
  fs::create_symlink("/etc/passwd", folder / "src/F-16C/Skin/link.dds");
  ASSERT_TRUE(run_tool(folder / "src", {"zip", "-q", "-r", "-y", "../pack.zip", "F-16C"}));
  ASSERT_TRUE(extract_zip(folder / "pack.zip", liveries));
  const fs::path link = liveries / "F-16C/Skin/link.dds";
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_text(link), "/etc/passwd");
  EXPECT_EQ(read_text(liveries / "F-16C/Skin/a.dds"), "texture");
}

TEST(ExtractionOfToolArchives, UnpacksAPackMadeByAnArchiverWithEveryMethod) {
  TemporaryFolder folder;
  // A pack as a squadron would make it with 7-Zip: a Liveries folder holding livery folders.
  const std::string texture = testing::random_bytes(100000, 1) + std::string(100000, 'a');
  for (const char* method : {"Deflate", "Deflate64", "BZip2", "LZMA", "XZ", "Copy"}) {
    SCOPED_TRACE(method);
    TemporaryFolder source;
    write_text(source / "Liveries/F-16C_50/Escadrille/description.lua", "livery = {}\n");
    write_text(source / "Liveries/F-16C_50/Escadrille/texture.dds", texture);
    ASSERT_TRUE(run_tool(source.path(), {"7zz", "a", "-tzip", std::string("-mm=") + method,
                                         "pack.zip", "Liveries"}));
    const fs::path destination = folder / method;
    ASSERT_TRUE(extract_zip(source / "pack.zip", destination));
    EXPECT_EQ(testing::tree_of(destination, testing::FolderMark::slash),
              (std::vector<std::string>{"F-16C_50/", "F-16C_50/Escadrille/",
                                        "F-16C_50/Escadrille/description.lua",
                                        "F-16C_50/Escadrille/texture.dds"}));
    EXPECT_TRUE(read_text(destination / "F-16C_50/Escadrille/texture.dds") == texture);
  }
}

}  // namespace
}  // namespace ornaway::core
