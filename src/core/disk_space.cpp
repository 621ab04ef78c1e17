/*
 * Works out how many bytes an installation needs and compares that with what the volumes report
 * free. The download check subtracts what is already kept, adds a margin and hands each sum to the
 * single-folder check, which builds the refusal text. Sums saturate instead of wrapping, so a huge
 * size cannot pass as a small one.
 */
#include "core/disk_space.h"

#include <limits>

namespace ornaway::core {

namespace {

constexpr std::uint64_t margin_bytes = 16 * 1024 * 1024;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Rounds to nearest, halves up, from the remainder, since adding half the divisor to `value` first
// could overflow: 1500 by 1000 leaves 500, which gives 2.
std::uint64_t divided_rounded(std::uint64_t value, std::uint64_t divisor) {
  return value / divisor + (value % divisor >= divisor - divisor / 2 ? 1 : 0);
}

}  // namespace

std::uint64_t with_margin(std::uint64_t bytes) {
  return saturating_add(saturating_add(bytes, bytes / 32), margin_bytes);
}

std::string size_text(std::uint64_t bytes) {
  if (bytes >= 1'000'000'000) {
    const std::uint64_t hundredths = divided_rounded(bytes, 10'000'000);
    // Padded to two digits below: 1,050,000,000 bytes are 105 hundredths, so "1.05 Go" and not
    // "1.5 Go".
    const std::string cents = std::to_string(hundredths % 100);
    return std::to_string(hundredths / 100) + "." + (cents.size() < 2 ? "0" : "") + cents + " Go";
  }
  if (bytes >= 1'000'000) {
    const std::uint64_t tenths = divided_rounded(bytes, 100'000);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " Mo";
  }
  return std::to_string(divided_rounded(bytes, 1000)) + " Ko";
}

Result<void> check_free_space(const platform::Path& folder, std::uint64_t needed) {
  const auto free = platform::free_space(folder);
  if (!free || *free >= needed) return {};
  return std::unexpected(std::string(NO_SPACE_TEXT) + "il faut " + size_text(needed) + " dans " +
                         platform::to_utf8(folder) + ", il en reste " + size_text(*free));
}

Result<void> check_space_for_download(const platform::Path& temporary_folder,
                                      const platform::Path& liveries_dir,
                                      std::uint64_t archive_size, std::uint64_t kept) {
  const std::uint64_t download = archive_size > kept ? archive_size - kept : 0;
  const auto temporary_volume = platform::file_identity(temporary_folder, platform::Links::follow);
  const auto liveries_volume = platform::file_identity(liveries_dir, platform::Links::follow);
  // On one volume the two needs add up: 1000 MB with 400 kept asks for 600 + 1000, plus the
  // margin. If either identity is unreadable, each folder is checked by itself.
  if (temporary_volume && liveries_volume && temporary_volume->volume == liveries_volume->volume) {
    return check_free_space(liveries_dir, with_margin(saturating_add(download, archive_size)));
  }
  if (auto checked = check_free_space(temporary_folder, with_margin(download)); !checked) {
    return checked;
  }
  return check_free_space(liveries_dir, with_margin(archive_size));
}

}  // namespace ornaway::core
