// Ranges of a remote archive fetched on one connection and read back as the archive, against a
// real server on 127.0.0.1: what the ZIP reader decodes from them, and each answer that sends
// an update back to the whole download.

#include "core/fetched_ranges.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/install_fixture.h"
#include "pack_index_builder.h"
#include "support/run_tool.h"
#include "zip-writer/zip_writer.h"
#include "zip/archive.h"
#include "zip/read_ahead.h"

namespace ornaway::core {
namespace {

namespace fs = std::filesystem;
using install_testing::DownloadFixture;
using install_testing::Progress;
using install_testing::sha256_hex;

// Six entries of 300 kB each (two of them compressed), in two livery folders.
std::vector<zip_writer::Entry> six_entries() {
  std::vector<zip_writer::Entry> entries;
  // Numbers 0 to 2 go under A/L and 3 to 5 under B/M. The remainder test picks 1 and 4, so each
  // folder has one deflated entry; its run of 'x' gives the compressor something to shrink, as
  // random bytes alone would not.
  for (int number = 0; number < 6; ++number) {
    zip_writer::Entry entry;
    entry.name = std::string(number < 3 ? "A/L/" : "B/M/") + "f" + std::to_string(number) + ".dds";
    entry.data = testing::random_bytes(300'000, static_cast<unsigned>(number));
    if (number % 3 == 1) {
      entry.data += std::string(100'000, 'x');
      entry.method = zip_writer::Method::deflate;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Publishes one archive and builds its index from the same bytes, so a test starts with server and
// index in agreement and then upsets one of them. A test makes a plan with plan_changing, then
// passes it to fetch.
class FetchedRangesTest : public DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    zip_writer::write_zip(folder / "pack.zip", entries);
    archive = testing::read_text(folder / "pack.zip");
    server.publish("pack.zip", archive);
    // The index records the size and hash of exactly the bytes published above; fetch later passes
    // that size on as the one to expect.
    auto built =
        pack_server::build_pack_index(folder / "pack.zip", {archive.size(), sha256_hex(archive)});
    ASSERT_TRUE(built) << built.error();
    index = *built;
  }

  // The plan for an installed copy whose files `changed` differ.
  UpdatePlan plan_changing(std::vector<std::size_t> changed) const {
    // Every file counts as present, and those in `changed` get a hash that cannot match the index,
    // so only they need fetching. The numbers are positions in index.files; the tests also use
    // them as entry numbers, which relies on the index keeping the archive's order.
    std::vector<PresentFile> present;
    for (std::size_t file = 0; file < index.files.size(); ++file) {
      const bool differs = std::ranges::find(changed, file) != changed.end();
      present.push_back({index.files[file].path,
                         differs ? std::string(64, '0') : index.files[file].sha256, true});
    }
    return plan_update(index, present);
  }

  auto fetch(const UpdatePlan& plan, const std::string& url,
             std::optional<std::uint64_t> size = std::nullopt) {
    // Without `size` the index's own archive size is expected; a test passes another to stand for
    // a different archive. Each report is recorded before on_progress runs, which lets a test
    // change the server in the middle of a fetch.
    return fetch_ranges(url, plan.ranges, size.value_or(index.archive_size), 7,
                        [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
                          progress.emplace_back(phase, done, total);
                          if (on_progress) on_progress();
                        });
  }

  std::vector<zip_writer::Entry> entries = six_entries();
  std::string archive;
  PackIndex index;
  std::vector<Progress> progress;
  // Empty unless a test sets it, hence the check before the call in fetch.
  std::function<void()> on_progress;
};

TEST_F(FetchedRangesTest, TheReaderDecodesTheFetchedEntriesAndOnlyThem) {
  // Files 1 and 4 have unchanged entries between them, so their ranges cannot be joined into one.
  const UpdatePlan plan = plan_changing({1, 4});
  ASSERT_FALSE(plan.whole_archive);
  ASSERT_EQ(plan.ranges.size(), 3u) << "two entries apart, then the central directory";
  auto fetched = fetch(plan, server.url("/resumable/pack.zip"));
  ASSERT_TRUE(fetched) << fetched.error().text;
  EXPECT_EQ(server.requests(), 3);
  // Equality shows that nothing beyond the planned ranges was transferred, not even to learn the
  // archive's size.
  EXPECT_EQ(server.bytes_sent(), plan.range_bytes);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), Progress("download", plan.range_bytes, plan.range_bytes));
  EXPECT_EQ(temporary_files().size(), 1u);

  // The archive takes over the fetched source, so the temporary file now lives as long as `opened`
  // does.
  auto opened = zip::Archive::open(std::move(*fetched));
  ASSERT_TRUE(opened) << opened.error();
  // All six entries are listed although only two have their data, because the central directory
  // was fetched too.
  ASSERT_EQ(opened->entry_count(), entries.size());
  {
    zip::ReadAhead reader(*opened, 2, {1, 4});
    for (const std::size_t number : {1, 4}) {
      auto heading = reader.next();
      ASSERT_TRUE(heading) << heading.error();
      EXPECT_EQ(heading->name, entries[number].name);
      std::string bytes;
      // An empty chunk ends the entry. An error ends the loop as well and leaves `bytes` short,
      // which the comparison below then catches.
      for (auto chunk = reader.read(); chunk && !chunk->empty(); chunk = reader.read()) {
        bytes.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
      }
      // Compared inside EXPECT_TRUE so that a failure names the entry instead of printing hundreds
      // of kilobytes.
      EXPECT_TRUE(bytes == entries[number].data) << entries[number].name;
    }
  }
  // An entry whose bytes were not fetched cannot be read.
  auto other = opened->entry(2);
  EXPECT_FALSE(other);
  if (other) {
    std::array<std::byte, 1024> buffer;
    const auto read = other->read(buffer);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("was not fetched"), std::string::npos) << read.error();
  } else {
    EXPECT_NE(other.error().find("was not fetched"), std::string::npos) << other.error();
  }
  // Assigning an error destroys the archive held in `opened`, and its source with it, while the
  // test can still look at the folder.
  opened = std::unexpected(std::string());
  EXPECT_EQ(temporary_files(), install_testing::Strings{})
      << "the fetched bytes go with the source";
}

TEST_F(FetchedRangesTest, AServerThatCannotAnswerTheRangesAsAskedSendsTheUpdateToTheWholeDownload) {
  const UpdatePlan plan = plan_changing({1, 4});
  struct Case {
    std::string label;
    std::function<void()> arrange;
    std::string url;
    std::optional<std::uint64_t> size;
    std::string reason;
  };
  // In the first case the entity tag changes at the first progress report, after a request has
  // been answered under the old tag; a later range then arrives under "2". The second case expects
  // one byte more than the server's archive has.
  const std::vector<Case> cases = {
      {"archive replaced between two requests",
       [&] { on_progress = [&] { server.set_entity_tag("\"2\""); }; },
       "/resumable/pack.zip",
       {},
       "the archive changed between two requests"},
      {"another archive than the index's", [] {}, "/packs/pack.zip", index.archive_size + 1,
       "the archive is not the one that the index describes"},
      {"no archive there",
       [] {},
       "/packs/missing.zip",
       {},
       "the server answered a range with 404 Not Found"},
      // Last: the server ignores ranges from then on.
      {"ranges ignored",
       [&] { server.ignore_ranges(); },
       "/resumable/pack.zip",
       {},
       "the server answered a range with the whole archive"},
  };
  for (const Case& item : cases) {
    // The first case's callback would go on changing the tag in the following ones, so callback
    // and tag are reset before `arrange` sets up the case.
    progress.clear();
    on_progress = nullptr;
    server.set_entity_tag("\"1\"");
    item.arrange();
    const auto fetched = fetch(plan, server.url(item.url), item.size);
    ASSERT_FALSE(fetched) << item.label;
    EXPECT_TRUE(fetched.error().whole_download_instead) << item.label;
    EXPECT_EQ(fetched.error().text, item.reason) << item.label;
    // Holds even for the first case, where part of the ranges had already arrived.
    EXPECT_EQ(temporary_files(), install_testing::Strings{}) << item.label;
  }
}

TEST_F(FetchedRangesTest, ATransferThatFailsIsReportedInTheDownloadsWords) {
  const UpdatePlan plan = plan_changing({1});
  // 1000 bytes is far less than the 300 kB entry, so the connection drops inside the first range.
  server.break_off_after(1000);
  const auto broken = fetch(plan, server.url("/resumable/pack.zip"));
  ASSERT_FALSE(broken);
  // A failed transfer is reported as an error of its own; the flag is kept for servers whose
  // answers do not fit the ranges.
  EXPECT_FALSE(broken.error().whole_download_instead);
  EXPECT_TRUE(broken.error().text.starts_with("Téléchargement interrompu : "))
      << broken.error().text;

  // Nothing is expected to listen on port 1, so the connection itself fails and no answer is ever
  // received.
  const auto unreachable = fetch(plan, "http://127.0.0.1:1/pack.zip");
  ASSERT_FALSE(unreachable);
  EXPECT_FALSE(unreachable.error().whole_download_instead);
  EXPECT_EQ(unreachable.error().text,
            "Téléchargement impossible : error sending request for url "
            "(http://127.0.0.1:1/pack.zip)");
  // Checked once for both failures: neither the partial transfer nor the refused connection leaves
  // a file behind.
  EXPECT_EQ(temporary_files(), install_testing::Strings{});
}

}  // namespace
}  // namespace ornaway::core
