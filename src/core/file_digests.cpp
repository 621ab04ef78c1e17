/*
 * Hashes a list of files on several threads that share one counter of files to take and one of
 * bytes read. Each thread takes the next index until none is left and stores the digest at that
 * index, so results keep the input's order whichever thread finishes first. Only the calling
 * thread reports progress.
 */
#include "core/file_digests.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "core/sha256.h"

namespace ornaway::core {

namespace {

constexpr std::size_t BLOCK = 1024 * 1024;

// `block` must hold `BLOCK` bytes. Bytes are counted as they are read, so a file that fails midway
// still adds what was read of it.
std::optional<std::string> hash_one(const platform::Path& path, std::byte* block,
                                    std::atomic<std::uint64_t>& hashed) {
  if (platform::file_kind(path, platform::Links::follow) != platform::FileKind::file) {
    return std::nullopt;
  }
  auto file = platform::File::open_for_reading(path);
  if (!file) return std::nullopt;
  auto digest = Sha256::create();
  if (!digest) return std::nullopt;
  while (true) {
    auto read = file->read(std::span(block, BLOCK));
    if (!read) return std::nullopt;
    if (*read == 0) break;
    digest->update(std::span(reinterpret_cast<const char*>(block), *read));
    hashed.fetch_add(*read, std::memory_order_relaxed);
  }
  std::string text = digest->finish();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::vector<std::optional<std::string>> hash_files(
    std::span<const platform::Path> files,
    const std::function<void(std::uint64_t hashed)>& report_hashed, std::size_t workers) {
  std::vector<std::optional<std::string>> digests(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> hashed{0};
  std::uint64_t reported = 0;
  const auto work = [&](bool reporting) {
    const auto block = std::make_unique_for_overwrite<std::byte[]>(BLOCK);
    // `next++` is atomic, so an index goes to one thread only. `digests` already has its full
    // size, and the threads write to different elements, which needs no lock.
    for (std::size_t at = next++; at < files.size(); at = next++) {
      digests[at] = hash_one(files[at], block.get(), hashed);
      // Each file ends here, and so does a report: a report in the middle of a large file would
      // need the reading loop to know about it.
      if (reporting && report_hashed && hashed.load() - reported >= HASH_REPORT_STEP) {
        reported = hashed.load();
        report_hashed(reported);
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    // Never more threads than files, and 0 workers counts as 1. For 5 files and 2 workers, one
    // helper starts beside the calling thread.
    const std::size_t wanted = std::min(std::max<std::size_t>(workers, 1), files.size());
    for (std::size_t helper = 1; helper < wanted; ++helper) {
      helpers.emplace_back([&] { work(false); });
    }
    work(true);
  }
  // The helpers were joined when the block above closed, so this count and the digests are final.
  if (report_hashed) report_hashed(hashed.load());
  return digests;
}

}  // namespace ornaway::core
