// Absolute paths by text, and the form of a path handed to the system.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/test_system.h"
#include "support/temporary_folder.h"

namespace ornaway::platform {
namespace {

using testing::TemporaryFolder;

// An absolute path below `base` that is exactly `length` characters long.
Path path_of_length(const Path& base, std::size_t length) {
  Path path = base;
  while (path.native().size() + 1 < length) {
    // One character is kept for the separator. From a base of 20 to a length of 247, names of 100,
    // 100 and 24 give 121, 222 and 247.
    const std::size_t room = length - path.native().size() - 1;
    path /= Path::string_type(std::min<std::size_t>(room, 100), 'p');
  }
  // A path that comes out one short cannot be filled, as a separator alone adds no name; this
  // check reports it, so the tests cannot run on a wrong length.
  EXPECT_EQ(path.native().size(), length);
  return path;
}

// The text of `path` behind the extended-length prefix `\\?\`.
Path extended(const Path& path) {
  Path text(L"\\\\?\\");
  // += appends the bare text. Joining with / would let an absolute path replace the prefix.
  text += path.native();
  return text;
}

TEST(MakeAbsolute, ResolvesDotsByTextAgainstTheCurrentFolder) {
  const TemporaryFolder folder;
  const testing::CurrentFolderGuard current(folder.path());
  // "b" and ".." cancel out and "." drops away, leaving a/c. None of these folders exists, so the
  // answer cannot depend on the disk.
  const auto absolute = make_absolute(Path("a") / "." / "b" / ".." / "c");
  ASSERT_TRUE(absolute.has_value()) << absolute.error();
  // The current folder is asked for again because the system may spell it differently from
  // folder.path(), for instance with links resolved.
  EXPECT_EQ(*absolute, std::filesystem::current_path() / "a" / "c");
  EXPECT_TRUE(absolute->is_absolute());
}

TEST(MakeAbsolute, NormalisesAnAbsolutePath) {
  const TemporaryFolder folder;
  const auto absolute = make_absolute(folder.path() / "a" / ".." / "b" / "." / "c");
  ASSERT_TRUE(absolute.has_value()) << absolute.error();
  EXPECT_EQ(*absolute, folder.path() / "b" / "c");
}

TEST(MakeAbsolute, DoesNotResolveLinks) {
  const TemporaryFolder folder;
  ASSERT_TRUE(platform::create_directories(folder / "target").has_value());
  if (auto reason = testing::make_directory_link(folder / "target", folder / "link")) {
    GTEST_SKIP() << *reason;
  }
  const testing::CurrentFolderGuard current(folder.path());
  const auto absolute = make_absolute(Path("link") / "x");
  ASSERT_TRUE(absolute.has_value()) << absolute.error();
  // Resolving the link would give "target/x" instead. The file "x" does not exist, which must not
  // matter either.
  EXPECT_EQ(*absolute, std::filesystem::current_path() / "link" / "x");
}

TEST(MakeAbsolute, DropsTheExtendedLengthPrefixAndUsesBackslashesOnWindows) {
  if (!testing::on_windows()) GTEST_SKIP() << "the extended-length form exists only on Windows";
  const TemporaryFolder folder;
  const auto plain = make_absolute(extended(folder / "a"));
  ASSERT_TRUE(plain.has_value()) << plain.error();
  // The native texts are compared because path equality on Windows treats both kinds of slash as
  // the same and would hide a difference.
  EXPECT_EQ(plain->native(), (folder / "a").native());

  Path forward = folder.path();
  // += keeps the forward slashes as written, so there is something for make_absolute to convert.
  forward += "/x/y";
  const auto separators = make_absolute(forward);
  ASSERT_TRUE(separators.has_value()) << separators.error();
  EXPECT_EQ(separators->native(), (folder / "x" / "y").native());
}

TEST(SystemPath, IsThePathItselfOnPosix) {
  if (testing::on_windows()) GTEST_SKIP() << "Windows has the extended-length form";
  const TemporaryFolder folder;
  const Path long_path = path_of_length(folder.path(), 600);
  // 600 characters is far beyond the length at which Windows changes form, yet nothing is added
  // here.
  EXPECT_EQ(system_path(long_path), long_path);
  EXPECT_EQ(system_path("relative"), Path("relative"));
}

TEST(SystemPath, IsTheExtendedLengthFormFrom248CharactersOnWindows) {
  if (!testing::on_windows()) GTEST_SKIP() << "the extended-length form exists only on Windows";
  const TemporaryFolder folder;
  // 247 is the last length that stays plain; the next path is one character longer and gets the
  // prefix.
  const Path short_path = path_of_length(folder.path(), 247);
  EXPECT_EQ(system_path(short_path).native(), short_path.native());

  const Path long_path = path_of_length(folder.path(), 248);
  EXPECT_EQ(system_path(long_path).native(), extended(long_path).native());

  // A path that already has the prefix must pass through unchanged, so that applying the function
  // twice does no harm.
  const Path already = system_path(long_path);
  EXPECT_EQ(system_path(already).native(), already.native());

  // A relative path is judged by its absolute form, which is what the system would see.
  const testing::CurrentFolderGuard current(folder.path());
  const Path relative = Path(std::wstring(260, L'r'));
  // The expected form is absolute as well as prefixed, because Windows does not resolve relative
  // paths behind the prefix.
  EXPECT_EQ(system_path(relative).native(), extended(folder.path() / relative).native());

  // A network path takes another prefix: its two leading backslashes give way to `\\?\UNC\`, so
  // `\\server\share` becomes `\\?\UNC\server\share`.
  const Path share = Path(L"\\\\server\\share\\" + std::wstring(250, L's'));
  EXPECT_EQ(system_path(share).native(),
            Path(L"\\\\?\\UNC\\server\\share\\" + std::wstring(250, L's')).native());
}

}  // namespace
}  // namespace ornaway::platform
