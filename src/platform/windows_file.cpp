// File on Win32: a HANDLE from CreateFileW kept in the intptr_t that the header declares
// (INVALID_HANDLE_VALUE is -1, the same "no file" value as on POSIX).

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "platform/windows_support.h"
// aclapi.h needs the types of windows.h before it.
#include <aclapi.h>

namespace ornaway::platform {

using namespace windows;

namespace {

HANDLE handle_of(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t value_of(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
constexpr std::intptr_t no_file = -1;

// ReadFile and WriteFile take at most a DWORD of bytes at a time.
DWORD chunk_size(std::size_t size) {
  // The clamp has to come before the cast: 5 GiB becomes 4294967295, where a bare cast would keep
  // only 1 GiB. Callers therefore loop or report a short count.
  return static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
}

// One byte far past any data: locking it leaves the file's bytes readable through other handles,
// which a lock on the data itself would not (Windows locks are mandatory).
constexpr DWORD lock_offset_low = 0xFFFFFFFE;
// Together the halves give offset 0x7FFFFFFFFFFFFFFE. Two processes exclude each other only while
// both lock this same byte, so both halves must stay the same in every program that shares the
// file.
constexpr DWORD lock_offset_high = 0x7FFFFFFF;

// GetSecurityInfo hands out a descriptor that must be released with LocalFree, not with delete.
struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// One piece of information about the process's token (TokenUser, TokenOwner), or nothing.
std::vector<std::byte> token_information(TOKEN_INFORMATION_CLASS kind) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const Handle token(raw);
  DWORD size = 0;
  // This call is expected to fail: without a buffer it only reports the size needed. If it reports
  // nothing, size stays 0 and the result is empty.
  GetTokenInformation(token.get(), kind, nullptr, 0, &size);
  std::vector<std::byte> information(size);
  if (size == 0 || !GetTokenInformation(token.get(), kind, information.data(), size, &size)) {
    return {};
  }
  // The structure at the front holds SID pointers into this same buffer, so they are valid only
  // while the caller keeps the vector.
  return information;
}

// Whether the file's owner is the current user, or the owner the user's new files get (an
// elevated administrator's files belong to the Administrators group).
bool owned_by_current_user(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // The owner SID points into this descriptor and is not freed by itself, so the descriptor must
  // live until the last EqualSid below.
  const std::unique_ptr<void, LocalDeleter> held(descriptor);
  const auto user = token_information(TokenUser);
  if (!user.empty() &&
      EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) {
    return true;
  }
  // Reached only when the token's user does not match. A query that fails counts as "not the
  // owner", so an unknown owner is never accepted.
  const auto default_owner = token_information(TokenOwner);
  return !default_owner.empty() &&
         EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(default_owner.data())->Owner);
}

}  // namespace

// The source is left with no_file, so exactly one object closes the handle.
File::File(File&& other) noexcept : m_handle(std::exchange(other.m_handle, no_file)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, a self-move would close the handle and then keep its dead value.
  if (this != &other) {
    if (m_handle != no_file) CloseHandle(handle_of(m_handle));
    m_handle = std::exchange(other.m_handle, no_file);
  }
  return *this;
}

File::~File() {
  // A failure to close goes unnoticed here; a caller that needs to know calls close() first.
  if (m_handle != no_file) CloseHandle(handle_of(m_handle));
}

Result<File> File::open_for_reading(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  HANDLE handle = CreateFileW(system_text(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_failure();
  File file(value_of(handle));
  // A pipe or a device reads without end or waits; only a file on a disk is read.
  if (GetFileType(handle) != FILE_TYPE_DISK) return failure(ERROR_INVALID_PARAMETER);
  return file;
}

Result<File> File::create(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  // CreateFileW follows a link at the path; one there is refused rather than written through.
  if (const DWORD attributes = GetFileAttributesW(system_text(path).c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return failure(ERROR_CANT_ACCESS_FILE);
  }
  // CREATE_ALWAYS empties a file that already exists. While this handle is open, others may read
  // the file but not open it for writing or deletion.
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
  // OPEN_ALWAYS keeps existing contents. Sharing writes lets a second process open the same file
  // and then meet the lock in try_lock; leaving out FILE_SHARE_DELETE keeps the file from being
  // renamed or deleted meanwhile.
  HANDLE handle = CreateFileW(system_text(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_failure();
  // From here on the File owns the handle, so the early returns below close it.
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

Result<File> File::open_for_locking(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  const auto open = [&](DWORD access, DWORD disposition) {
    return CreateFileW(system_text(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
  };
  HANDLE handle = open(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    // LockFileEx takes a lock through a handle opened for reading alone.
    handle = open(GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
      return failure(ERROR_ACCESS_DENIED);  // it could not be created in the first place
    }
  }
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

Result<File> File::open_private(const Path& path, Creation creation) {
  if (holds_nul(path)) return cut_path_failure();
  // FILE_FLAG_OPEN_REPARSE_POINT: a junction or symbolic link at the name is opened itself, and
  // then refused below, instead of being followed.
  File file(
      value_of(CreateFileW(system_text(path).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           creation == Creation::new_only ? CREATE_NEW : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  // Wrapping the handle before this check is harmless, because INVALID_HANDLE_VALUE equals no_file
  // and the destructor then closes nothing.
  if (file.m_handle == no_file) return last_failure();
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle_of(file.m_handle), &information)) return last_failure();
  const DWORD not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  // These checks ask the open handle, not the path, so they describe the very file that is
  // returned even if the name changes meanwhile. A link count above 1 means the file can also be
  // reached under another name. Reading the owner needs the READ_CONTROL access requested above.
  if ((information.dwFileAttributes & not_plain) != 0 || information.nNumberOfLinks != 1 ||
      !owned_by_current_user(handle_of(file.m_handle))) {
    return failure(ERROR_ACCESS_DENIED);
  }
  return file;
}

Result<void> File::resize(std::uint64_t size) {
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(handle_of(m_handle), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    return last_failure();
  }
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile cuts or extends the file at the current pointer, so the pointer has to move there
  // first. With the pointer at 100, resize(40) ends the file at 40 and then puts the pointer back
  // at 100, past the end.
  const bool done = SetFilePointerEx(handle_of(m_handle), end, nullptr, FILE_BEGIN) &&
                    SetEndOfFile(handle_of(m_handle));
  // Taken before the pointer is restored, since that call may overwrite the last error.
  const DWORD code = GetLastError();
  SetFilePointerEx(handle_of(m_handle), position, nullptr, FILE_BEGIN);
  if (!done) return failure(code);
  return {};
}

Result<void> File::seek(std::uint64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  // Seeking past the end is allowed and does not grow the file; only a later write or resize does.
  if (!SetFilePointerEx(handle_of(m_handle), position, nullptr, FILE_BEGIN)) return last_failure();
  return {};
}

Result<bool> File::try_lock() {
  // OVERLAPPED only carries the offset of the byte here. The lock has no unlock method and lasts
  // until the handle is closed.
  OVERLAPPED at{};
  at.Offset = lock_offset_low;
  at.OffsetHigh = lock_offset_high;
  if (LockFileEx(handle_of(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &at)) {
    return true;
  }
  // Both codes mean that the byte is locked through another handle, which is an answer and not an
  // error.
  if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) return false;
  return last_failure();
}

Result<FileIdentity> File::identity() const {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle_of(m_handle), &information)) return last_failure();
  // The same pair that file_identity builds from a path, so the two can be compared. The halves of
  // the index form one number: high 1 and low 5 give 4294967301.
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

Result<std::size_t> File::read(std::span<std::byte> buffer) {
  DWORD count = 0;
  if (!ReadFile(handle_of(m_handle), buffer.data(), chunk_size(buffer.size()), &count, nullptr)) {
    const DWORD code = GetLastError();
    // The end of a file and a pipe whose writer has gone both read as 0 bytes. An empty buffer
    // gives 0 too, so 0 marks the end only for a buffer with room.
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
  // Reads until the buffer is full or the file ends, so a short count means the end was reached.
  // For a 10-byte file, 4 bytes at offset 8 give 2: the first read returns 2, the next one at
  // offset 10 meets the end.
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
  // An error part way discards the count of bytes already read.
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
    // Each pass continues after the bytes the last one wrote. On failure, earlier chunks stay in
    // the file.
    if (!WriteFile(handle_of(m_handle), bytes.data(), chunk_size(bytes.size()), &count, nullptr)) {
      return last_failure();
    }
    bytes = bytes.subspan(count);
  }
  return {};
}

Result<void> File::flush_to_disk() {
  // FlushFileBuffers needs write access, so this fails on a File from open_for_reading.
  if (!FlushFileBuffers(handle_of(m_handle))) return last_failure();
  return {};
}

Result<void> File::close() {
  // The handle is forgotten before it is closed, so the destructor cannot close it again, even
  // after a failure. A second close() does nothing and succeeds.
  const std::intptr_t handle = std::exchange(m_handle, no_file);
  if (handle != no_file && !CloseHandle(handle_of(handle))) return last_failure();
  return {};
}

}  // namespace ornaway::platform
