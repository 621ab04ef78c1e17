// Directory links, and removal that never follows a link.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::LinkTarget;
using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;

// A livery folder with files at two levels, the kind of folder that links point at.
Path make_livery(const TemporaryFolder& folder) {
  // The livery has a file at its top and one in a subfolder, so damage at either level shows in
  // expect_livery_intact.
  const Path livery = folder / "F-16C_50" / "Viper";
  write_text(livery / "description.lua", "livery = {}");
  write_text(livery / "textures" / "a.dds", "dds");
  return livery;
}

void expect_livery_intact(const Path& livery) {
  EXPECT_EQ(read_text(livery / "description.lua"), "livery = {}");
  EXPECT_EQ(read_text(livery / "textures" / "a.dds"), "dds");
}

TEST(CreateDirectoryLink, MakesALinkThroughWhichTheFolderIsSeen) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  ASSERT_TRUE(platform::create_directories(folder / "F-16C_bl52").has_value());
  const Path link = folder / "F-16C_bl52" / "Viper";
  // The helper returns a reason when it could not make the link. Such a system skips the test and
  // does not fail it.
  if (auto reason = testing::make_directory_link(livery, link)) GTEST_SKIP() << *reason;

  EXPECT_EQ(file_kind(link, Links::do_not_follow), FileKind::link);
  EXPECT_EQ(read_text(link / "textures" / "a.dds"), "dds");
  // Written through the real folder after the link was made: a copy of the folder would pass the
  // check above but not show this file.
  write_text(livery / "added.txt", "later");
  EXPECT_EQ(read_text(link / "added.txt"), "later");
}

TEST(CreateDirectoryLink, PointsAtTheAbsoluteTargetWhateverTheCurrentFolder) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  // The link will stand two levels down, so that "F-16C_50/Viper" means another place when read
  // from there than from the current folder.
  ASSERT_TRUE(platform::create_directories(folder / "variants" / "deeper").has_value());
  {
    // A relative target written into the link as is would be read from the link's own folder.
    const testing::CurrentFolderGuard current(folder.path());
    if (auto reason = testing::make_directory_link(Path("F-16C_50") / "Viper",
                                                   folder / "variants" / "deeper" / "Viper")) {
      GTEST_SKIP() << *reason;
    }
  }
  // The guard's block has ended, so the link is now used with a different current folder than the
  // one it was made in.
  EXPECT_EQ(read_text(folder / "variants" / "deeper" / "Viper" / "description.lua"), "livery = {}");
}

TEST(CreateDirectoryLink, FailsWhereSomethingStandsAndLeavesItAlone) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  write_text(folder / "file", "keep");
  // The folder is not empty, so the test also notices a link that took its place after clearing it
  // out.
  write_text(folder / "folder" / "inside.txt", "keep");
  for (const char* name : {"file", "folder"}) {
    SCOPED_TRACE(name);
    // Called directly and not through the helper, because here the refusal is the expected outcome
    // and its error is examined.
    const auto made = create_directory_link(livery, folder / name);
    ASSERT_FALSE(made.has_value());
    // Only the common ending is checked, since the code for a taken name is not the same on every
    // system.
    EXPECT_NE(made.error().find(" (os error "), std::string::npos) << made.error();
  }
  EXPECT_EQ(read_text(folder / "file"), "keep");
  EXPECT_EQ(read_text(folder / "folder" / "inside.txt"), "keep");
}

TEST(CreateDirectoryLink, LeavesNothingBehindWhenTheSystemRefusesTheLink) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  const auto made = create_directory_link(livery, folder / "link");
  // The test has something to show only where links are refused, so here success is the reason to
  // skip.
  if (made.has_value()) GTEST_SKIP() << "this system makes directory links; nothing to refuse";
  // A link made in several steps could fail after a plain folder was already standing at the path;
  // nothing at all may remain there.
  EXPECT_EQ(file_kind(folder / "link", Links::do_not_follow), FileKind::none) << made.error();
}

TEST(CreateDirectoryLink, RefusesATargetTooLongForAJunctionAsInvalidInputOnWindows) {
  if (!testing::on_windows()) GTEST_SKIP() << "only junctions have the 16 KiB reparse data limit";
  const TemporaryFolder folder;
  // Twice (once in NT form, once plain) 4,100 UTF-16 characters exceed 16 KiB.
  const Path target = folder.path() / Path::string_type(4100, 't');
  // 4,100 characters of two bytes each, stored twice, take 16,400 bytes, 16 more than 16 KiB
  // (16,384), even before the temporary folder's own path is counted.
  const auto made = create_directory_link(target, folder / "link");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), error_text(invalid_input_error()));
  // The refusal must come without leaving a half-made folder where the link was to stand.
  EXPECT_EQ(file_kind(folder / "link", Links::do_not_follow), FileKind::none);
}

TEST(RemoveLink, RemovesTheLinkAndNotTheFolderItLeadsTo) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  if (auto reason = testing::make_directory_link(livery, folder / "link")) GTEST_SKIP() << *reason;
  ASSERT_TRUE(remove_link(folder / "link").has_value());
  // Looked at without following, so that a link still standing there would be seen as itself.
  EXPECT_EQ(file_kind(folder / "link", Links::do_not_follow), FileKind::none);
  expect_livery_intact(livery);
}

TEST(RemoveTree, RemovesAFolderWithEverythingInIt) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  // Folders without any file in them have to go too, including one that holds only another empty
  // folder.
  ASSERT_TRUE(platform::create_directories(livery / "empty" / "deeper").has_value());
  ASSERT_TRUE(remove_tree(folder / "F-16C_50").has_value());
  EXPECT_EQ(file_kind(folder / "F-16C_50", Links::do_not_follow), FileKind::none);
}

TEST(RemoveTree, RemovesAFile) {
  const TemporaryFolder folder;
  write_text(folder / "file.txt", "x");
  // The path given may itself be a plain file; remove_tree does not insist on a folder.
  ASSERT_TRUE(remove_tree(folder / "file.txt").has_value());
  EXPECT_EQ(file_kind(folder / "file.txt", Links::do_not_follow), FileKind::none);
}

TEST(RemoveTree, FailsWithTheSystemsTextWhenNothingIsThere) {
  const TemporaryFolder folder;
  const auto removed = remove_tree(folder / "missing");
  ASSERT_FALSE(removed.has_value());
  // A missing path is an error and not a quiet success, so a caller that does not mind must look
  // at the path first.
  EXPECT_EQ(removed.error(), error_text(2));
}

TEST(RemoveTree, RemovesADirectoryLinkItIsGivenAsALink) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  if (auto reason = testing::make_directory_link(livery, folder / "link")) GTEST_SKIP() << *reason;
  // Here the link is the path given, so it must be recognised before anything is listed: listing
  // it would show the livery's own files.
  ASSERT_TRUE(remove_tree(folder / "link").has_value());
  EXPECT_EQ(file_kind(folder / "link", Links::do_not_follow), FileKind::none);
  expect_livery_intact(livery);
}

TEST(RemoveTree, RemovesADirectoryLinkMetInsideAsALink) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  write_text(folder / "variant" / "own.txt", "x");
  // The link will stand two levels below the folder given, so the walk itself must recognise it,
  // not only a check of the starting path.
  ASSERT_TRUE(platform::create_directories(folder / "variant" / "sub").has_value());
  if (auto reason = testing::make_directory_link(livery, folder / "variant" / "sub" / "link")) {
    GTEST_SKIP() << *reason;
  }
  ASSERT_TRUE(remove_tree(folder / "variant").has_value());
  EXPECT_EQ(file_kind(folder / "variant", Links::do_not_follow), FileKind::none);
  // The tree is gone completely, yet the folder behind the link keeps its files at both levels.
  expect_livery_intact(livery);
}

TEST(RemoveTree, RemovesSymbolicLinksMetInsideAsLinks) {
  const TemporaryFolder folder;
  const Path livery = make_livery(folder);
  write_text(folder / "outside.txt", "outside");
  ASSERT_TRUE(platform::create_directories(folder / "tree" / "sub").has_value());
  // Three links met at two depths: to a folder, to a file and to nothing. The kind is given
  // separately because Windows distinguishes links to files from links to folders, and a missing
  // target cannot tell.
  const struct {
    Path link;
    Path target;
    LinkTarget kind;
  } links[] = {
      {folder / "tree" / "to-folder", livery, LinkTarget::folder},
      {folder / "tree" / "sub" / "to-file", folder / "outside.txt", LinkTarget::file},
      {folder / "tree" / "sub" / "dangling", folder / "missing", LinkTarget::folder},
  };
  for (const auto& link : links) {
    // The first link that cannot be made skips the whole test, as the tree would lack a case.
    if (auto reason = testing::make_symbolic_link(link.target, link.link, link.kind)) {
      GTEST_SKIP() << *reason;
    }
  }
  ASSERT_TRUE(remove_tree(folder / "tree").has_value());
  EXPECT_EQ(file_kind(folder / "tree", Links::do_not_follow), FileKind::none);
  expect_livery_intact(livery);
  // The file behind the link is checked on its own, because it lies outside the livery.
  EXPECT_EQ(read_text(folder / "outside.txt"), "outside");
}

TEST(RemoveTree, NeverEntersAUnixSymbolicLinkUnderWine) {
  const char* fixture = std::getenv("ORNAWAY_UNIX_LINK_FIXTURE");
  // Without the variable getenv returns null, and building a path from that must not be reached.
  if (fixture == nullptr) {
    GTEST_SKIP() << "needs a tree with Unix symbolic links made outside the program, which the "
                    "Wine test run makes (ORNAWAY_UNIX_LINK_FIXTURE)";
  }
  const Path folder = from_utf8(fixture);
  // A wrong or used-up fixture must fail here, or the checks below could pass with no tree to
  // remove.
  ASSERT_EQ(file_kind(folder / "tree", Links::do_not_follow), FileKind::directory);
  // Wine shows the link to a folder as a reparse point without a tag, and cannot remove it:
  // whatever the answer, nothing behind a link may go.
  (void)remove_tree(folder / "tree");
  EXPECT_EQ(read_text(folder / "target" / "kept.txt"), "kept");
  // The link to a file, by contrast, must be gone, which also shows that the removal got as far as
  // the subfolder.
  EXPECT_EQ(file_kind(folder / "tree" / "sub" / "file-link", Links::do_not_follow), FileKind::none);
}

TEST(RemoveTree, GoesOnPastAFileItCannotRemoveAndReportsItOnWindows) {
  if (!testing::on_windows()) {
    GTEST_SKIP() << "POSIX lets a process remove an open file and root remove any file: "
                    "there is no removal failure to provoke";
  }
  const TemporaryFolder folder;
  // The removable file is in "b" and the blocked one in "a". Where names are listed in order "a"
  // comes first, so giving up at the first failure would leave "b" standing.
  write_text(folder / "tree" / "b" / "free.txt", "free");
  ASSERT_TRUE(platform::create_directories(folder / "tree" / "a").has_value());
  // A file open for writing is not shared for deletion: removing it is a sharing violation.
  auto writer = File::create(folder / "tree" / "a" / "written.txt");
  ASSERT_TRUE(writer.has_value()) << writer.error();

  // `writer` is still open at this point, and that is what makes the removal fail; closing it
  // earlier would leave nothing to report.
  const auto removed = remove_tree(folder / "tree");
  ASSERT_FALSE(removed.has_value());
  // 32 is the Windows code for a sharing violation: the error of the blocked file is reported, not
  // that of its parent folder, which could not be removed because it was not empty.
  EXPECT_EQ(removed.error(), error_text(32));
  EXPECT_EQ(file_kind(folder / "tree" / "b", Links::do_not_follow), FileKind::none);
  EXPECT_EQ(file_kind(folder / "tree" / "a" / "written.txt", Links::do_not_follow), FileKind::file);
}

}  // namespace
}  // namespace ornaway::platform
