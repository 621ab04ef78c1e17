// File on Win32: a HANDLE from CreateFileW kept in the intptr_t that the header declares
// (INVALID_HANDLE_VALUE is -1, the same "no file" value as on POSIX).

#include <algorithm>
#include <limits>

#include "platform/windows_support.h"

namespace ornaway::platform {

using namespace windows;

namespace {

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
constexpr std::intptr_t no_file = -1;

// ReadFile and WriteFile take at most a DWORD of bytes at a time.
DWORD chunk_size(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

}  // namespace

File::File(File&& other) noexcept : m_handle(std::exchange(other.m_handle, no_file)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (m_handle != no_file) CloseHandle(handle_of(m_handle));
    m_handle = std::exchange(other.m_handle, no_file);
  }
  return *this;
}

File::~File() {
  if (m_handle != no_file) CloseHandle(handle_of(m_handle));
}

Result<File> File::open_for_reading(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  HANDLE handle = CreateFileW(system_text(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_failure();
  return File(value_of(handle));
}

Result<File> File::create(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  // CreateFileW follows a link at the path; one there is refused rather than written through.
  if (const DWORD attributes = GetFileAttributesW(system_text(path).c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return failure(ERROR_CANT_ACCESS_FILE);
  }
  HANDLE handle = CreateFileW(system_text(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_failure();
  return File(value_of(handle));
}

Result<File> File::create_new(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  // CREATE_NEW fails on anything that stands at the path, a dangling link included.
  HANDLE handle = CreateFileW(system_text(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_failure();
  return File(value_of(handle));
}

Result<File> File::open_or_create(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  HANDLE handle = CreateFileW(system_text(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_failure();
  File file(value_of(handle));
  FILE_ATTRIBUTE_TAG_INFO information{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information,
                                    sizeof information)) {
    return last_failure();
  }
  if ((information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return failure(ERROR_CANT_ACCESS_FILE);
  }
  return file;
}

Result<std::size_t> File::read(std::span<std::byte> buffer) {
  DWORD count = 0;
  if (!ReadFile(handle_of(m_handle), buffer.data(), chunk_size(buffer.size()), &count, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return failure(code);
  }
  return count;
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  // A positioned read on a synchronous handle moves the file pointer too; put it back.
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle_of(m_handle), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    return last_failure();
  }
  std::size_t done = 0;
  DWORD code = ERROR_SUCCESS;
  while (done < buffer.size()) {
    OVERLAPPED at{};
    const std::uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD count = 0;
    if (!ReadFile(handle_of(m_handle), buffer.data() + done, chunk_size(buffer.size() - done),
                  &count, &at)) {
      if (GetLastError() != ERROR_HANDLE_EOF) code = GetLastError();
      break;
    }
    if (count == 0) break;
    done += count;
  }
  SetFilePointerEx(handle_of(m_handle), position, nullptr, FILE_BEGIN);
  if (code != ERROR_SUCCESS) return failure(code);
  return done;
}

Result<std::uint64_t> File::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_of(m_handle), &size)) return last_failure();
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result<void> File::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    DWORD count = 0;
    if (!WriteFile(handle_of(m_handle), bytes.data(), chunk_size(bytes.size()), &count, nullptr)) {
      return last_failure();
    }
    bytes = bytes.subspan(count);
  }
  return {};
}

Result<void> File::flush_to_disk() {
  if (!FlushFileBuffers(handle_of(m_handle))) return last_failure();
  return {};
}

Result<bool> File::try_lock() {
  OVERLAPPED whole{};
  if (LockFileEx(handle_of(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 MAXDWORD, MAXDWORD, &whole)) {
    return true;
  }
  if (GetLastError() == ERROR_LOCK_VIOLATION) return false;
  return last_failure();
}

Result<void> File::close() {
  const std::intptr_t handle = std::exchange(m_handle, no_file);
  if (handle != no_file && !CloseHandle(handle_of(handle))) return last_failure();
  return {};
}

}  // namespace ornaway::platform
