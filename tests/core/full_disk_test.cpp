// Updates on a volume too small for them: a tmpfs of 40 MiB mounted in a user and mount namespace
// of the test's own (unshare), with the pack server outside it. The update stops, and leaves the
// previous version whole and no staging area.

#include "core/disk_space.h"
#include "core/staged_update_fixture.h"
#include "support/process.h"
#include "support/run_tool.h"

namespace ornaway::core {
namespace {

using namespace staged_testing;

// Installs version 1, adds the player's file, then tries `update`, all inside the namespace; the
// Liveries folder is copied out before and after the update, with the update's error.
const char* const script = R"(
set -e
mount -t tmpfs -o size=40m tmpfs "$1"
liveries="$1/DCS/Liveries"
"$2" install "$liveries" "$3" "$4" none
printf "the player's extra texture" > "$liveries/A/One/mine.dds"
cp -a "$liveries" "$6/before"
set +e
"$2" install "$liveries" "$5" "$4" none 2> "$6/error"
echo "$?" > "$6/status"
cp -a "$liveries" "$6/after"
)";

struct Shortage {
  const char* label;
  Entries entries;
};

void PrintTo(const Shortage& shortage, std::ostream* out) { *out << shortage.label; }

class FullDisk : public StagedUpdate, public ::testing::WithParamInterface<Shortage> {};

TEST_P(FullDisk, StopsTheUpdateAndKeepsThePreviousVersion) {
  const auto probe = testing::run_process("/usr/bin/unshare", {"-rm", "true"});
  if (probe.status != 0) {
    GTEST_SKIP() << "this system gives no user and mount namespace to mount a small volume in: "
                 << probe.err;
  }
  const fs::path volume = m_folder / "volume";
  const fs::path out = m_folder / "out";
  fs::create_directories(volume);
  fs::create_directories(out);
  Entries update = version_two();
  update.insert(update.end(), GetParam().entries.begin(), GetParam().entries.end());
  const auto run = testing::run_process(
      "/usr/bin/unshare", {"-rm", "sh", "-c", script, "sh", volume.string(),
                           testing::built_program("tests/ornaway-paused-action").string(),
                           publish(1, version_one(), references_one).dump(), aliases().dump(),
                           publish(2, update, references_two).dump(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(read_text(out / "status"), "1\n");
  const std::string error = read_text(out / "error");
  EXPECT_TRUE(error.starts_with(NO_SPACE_TEXT) ||
              error.find(platform::error_text(ENOSPC)) != std::string::npos)
      << error;
  EXPECT_EQ(testing::snapshot_of(out / "after"), testing::snapshot_of(out / "before"));
  EXPECT_FALSE(fs::exists(out / "after" / STAGING_FOLDER));
  EXPECT_FALSE(fs::exists(out / "after" / JOURNAL_FILE));
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk,
                         ::testing::Values(
                             // The archive itself cannot fit: refused before the download.
                             Shortage{"archive_too_large",
                                      {{.name = "A/Two/noise.dds",
                                        .data = testing::random_bytes(36 << 20, 4)}}},
                             // A small archive whose entries unpack to more than the volume holds.
                             Shortage{"unpacks_too_large",
                                      {{.name = "A/Two/zeros.dds",
                                        .data = std::string(20 << 20, '\0'),
                                        .method = zip_writer::deflate},
                                       {.name = "A/Two/more.dds",
                                        .data = std::string(20 << 20, '\0'),
                                        .method = zip_writer::deflate}}}),
                         [](const auto& info) { return std::string(info.param.label); });

// An aircraft folder that the player moved to another volume, behind a link: its liveries are
// staged in an area of their own inside it, since a rename cannot cross volumes.
const char* const other_volume_script = R"(
set -e
mount -t tmpfs -o size=64m tmpfs "$1"
liveries="$2"
mkdir -p "$1/A"
cp -a "$liveries/A/." "$1/A/"
rm -r "$liveries/A"
ln -s "$1/A" "$liveries/A"
"$3" install "$liveries" "$4" "$5" none
printf "the player's extra texture" > "$liveries/A/One/mine.dds"
"$3" install "$liveries" "$6" "$5" none
cp -a "$1/A" "$7/A"
)";

TEST_F(StagedUpdate, AnAircraftFolderOnAnotherVolumeIsUpdatedThroughAnAreaOfItsOwn) {
  const auto probe = testing::run_process("/usr/bin/unshare", {"-rm", "true"});
  if (probe.status != 0) {
    GTEST_SKIP() << "this system gives no user and mount namespace to mount a volume in: "
                 << probe.err;
  }
  const fs::path volume = m_folder / "volume";
  const fs::path out = m_folder / "out";
  fs::create_directories(volume);
  fs::create_directories(out);
  const auto run = testing::run_process(
      "/usr/bin/unshare",
      {"-rm", "sh", "-c", other_volume_script, "sh", volume.string(), liveries().string(),
       testing::built_program("tests/ornaway-paused-action").string(),
       publish(1, version_one(), references_one).dump(), aliases().dump(),
       publish(2, version_two(), references_two).dump(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;

  // What the aircraft folder on the other volume holds, as the update leaves it.
  Snapshot expected;
  for (const auto& [name, content] : updated_folders()) {
    if (name.starts_with("A/")) expected[name.substr(2)] = content;
  }
  EXPECT_EQ(testing::snapshot_of(out / "A"), expected);
  EXPECT_EQ(read_state(liveries()), updated_state());
  EXPECT_TRUE(fs::is_symlink(liveries() / "A"));
  expect_no_staging_left();
}

}  // namespace
}  // namespace ornaway::core
