#include "core/extract_zip.h"

#include <algorithm>
#include <memory>
#include <ranges>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "zip/archive.h"

namespace ornaway::core {

namespace {

using platform::Path;
using Result = std::expected<void, std::string>;

constexpr std::size_t copy_buffer_size = 256 * 1024;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// The pieces of `raw_name` between `/` separators, empty ones left out, without one leading
// "Liveries" folder: packs may hold their livery folders at the top or inside that folder.
std::vector<std::string_view> kept_components(std::string_view raw_name) {
  std::vector<std::string_view> components;
  for (const auto piece : std::views::split(raw_name, '/')) {
    if (!piece.empty()) components.emplace_back(piece.begin(), piece.end());
  }
  if (!components.empty() && equals_ignoring_ascii_case(components.front(), "liveries")) {
    components.erase(components.begin());
  }
  return components;
}

// A ".." component or a ':' (a drive or an alternate data stream on Windows) could reach
// outside the Liveries folder.
bool is_dangerous(const std::vector<std::string_view>& components) {
  return std::ranges::any_of(components, [](std::string_view component) {
    return component == ".." || component.find(':') != std::string_view::npos;
  });
}

Result copy_entry(zip::Entry& entry, const Path& destination, std::span<std::byte> buffer) {
  auto file = platform::File::create(destination);
  if (!file) {
    return std::unexpected(platform::to_utf8(destination) + " : " + file.error());
  }
  while (true) {
    auto count = entry.read(buffer);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) break;
    if (auto written = file->write_all(buffer.first(*count)); !written) return written;
  }
  return file->close();
}

}  // namespace

std::expected<void, std::string> extract_zip(const std::filesystem::path& archive_path,
                                             const std::filesystem::path& liveries_dir) {
  auto file = platform::File::open_for_reading(archive_path);
  if (!file) return std::unexpected(file.error());
  auto archive = zip::Archive::open(std::move(*file));
  if (!archive) return std::unexpected("Zip invalide : " + archive.error());

  std::unique_ptr<std::byte[]> buffer;
  for (std::size_t index = 0; index < archive->entry_count(); ++index) {
    auto entry = archive->entry(index);
    if (!entry) return std::unexpected(entry.error());
    std::string raw_name = entry->name();
    std::ranges::replace(raw_name, '\\', '/');
    const auto components = kept_components(raw_name);
    if (components.empty()) continue;
    if (is_dangerous(components)) {
      return std::unexpected("Chemin dangereux dans l'archive : " + raw_name);
    }
    Path destination = liveries_dir;
    for (const std::string_view component : components) {
      destination /= platform::from_utf8(component);
    }

    if (entry->is_directory()) {
      if (auto created = platform::create_directories(destination); !created) return created;
      continue;
    }
    if (auto created = platform::create_directories(destination.parent_path()); !created) {
      return created;
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<std::byte[]>(copy_buffer_size);
    if (auto copied = copy_entry(*entry, destination, std::span(buffer.get(), copy_buffer_size));
        !copied) {
      return copied;
    }
  }
  return {};
}

}  // namespace ornaway::core
