#include "core/folder_busy_mark.h"

#include <mutex>
#include <set>
#include <utility>

namespace ornaway::core {

namespace {

using platform::Path;

std::mutex busy_mutex;
std::set<Path> busy_folders;

Path folder_key(const Path& liveries_dir) {
  Path key = platform::make_absolute(liveries_dir).value_or(liveries_dir.lexically_normal());
  // "/x/Liveries/" and "/x/Liveries" are one folder.
  if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
  return key;
}

}  // namespace

Result<FolderBusyMark> FolderBusyMark::claim(const Path& liveries_dir) {
  Path key = folder_key(liveries_dir);
  const std::lock_guard lock(busy_mutex);
  if (!busy_folders.insert(key).second) return std::unexpected(std::string(FOLDER_BUSY_TEXT));
  return FolderBusyMark(std::move(key));
}

FolderBusyMark::FolderBusyMark(FolderBusyMark&& other) noexcept
    : m_folder(std::exchange(other.m_folder, {})) {}

FolderBusyMark& FolderBusyMark::operator=(FolderBusyMark&& other) noexcept {
  if (this != &other) {
    release();
    m_folder = std::exchange(other.m_folder, {});
  }
  return *this;
}

FolderBusyMark::~FolderBusyMark() { release(); }

void FolderBusyMark::release() noexcept {
  if (m_folder.empty()) return;
  const std::lock_guard lock(busy_mutex);
  busy_folders.erase(m_folder);
  m_folder.clear();
}

}  // namespace ornaway::core
