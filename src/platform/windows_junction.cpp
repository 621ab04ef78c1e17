// Directory links on Win32 are NTFS junctions: an empty directory carrying a mount-point reparse
// point whose substitute name is the target's NT path (`\??\C:\...`) and whose print name is the
// plain absolute path. Unlike symbolic links, they need no privilege.

#include <cstring>
#include <vector>

#include "platform/windows_support.h"

namespace ornaway::platform {

using namespace windows;

namespace {

// The mount-point layout of the system's reparse data buffer, declared here because the
// toolchain's headers do not offer it. The two names follow the header in `path_buffer`, each
// ending with a NUL that the lengths (in bytes) leave out.
struct MountPointReparseHeader {
  DWORD reparse_tag;
  WORD reparse_data_length;  // bytes after `reserved`
  WORD reserved;
  WORD substitute_name_offset;
  WORD substitute_name_length;
  WORD print_name_offset;
  WORD print_name_length;
};
constexpr std::size_t reparse_data_offset =
    offsetof(MountPointReparseHeader, substitute_name_offset);
constexpr std::size_t maximum_reparse_data_size = 16 * 1024;

// The reparse data of a junction to the absolute folder `target`; nothing when it would exceed
// the file system's limit for reparse data.
std::optional<std::vector<std::byte>> mount_point_data(const std::wstring& target) {
  const std::wstring substitute_name =
      target.starts_with(L"\\\\") ? L"\\??\\UNC\\" + target.substr(2) : L"\\??\\" + target;
  const std::size_t substitute_bytes = substitute_name.size() * sizeof(wchar_t);
  const std::size_t print_bytes = target.size() * sizeof(wchar_t);
  const std::size_t total =
      sizeof(MountPointReparseHeader) + substitute_bytes + print_bytes + 2 * sizeof(wchar_t);
  if (total > maximum_reparse_data_size) return std::nullopt;

  MountPointReparseHeader header{};
  header.reparse_tag = IO_REPARSE_TAG_MOUNT_POINT;
  header.reparse_data_length = static_cast<WORD>(total - reparse_data_offset);
  header.substitute_name_offset = 0;
  header.substitute_name_length = static_cast<WORD>(substitute_bytes);
  header.print_name_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
  header.print_name_length = static_cast<WORD>(print_bytes);

  std::vector<std::byte> data(total);  // zero-filled, so both names end with NUL
  std::byte* out = data.data();
  std::memcpy(out, &header, sizeof header);
  out += sizeof header;
  std::memcpy(out, substitute_name.data(), substitute_bytes);
  out += substitute_bytes + sizeof(wchar_t);
  std::memcpy(out, target.data(), print_bytes);
  return data;
}

}  // namespace

Result<void> create_directory_link(const Path& target, const Path& link) {
  if (holds_nul(target) || holds_nul(link)) return cut_path_failure();
  auto absolute_target = make_absolute(target);
  if (!absolute_target) return std::unexpected(absolute_target.error());
  const auto data = mount_point_data(absolute_target->native());
  if (!data) return failure(ERROR_INVALID_PARAMETER);

  const std::wstring link_text = system_text(link);
  if (!CreateDirectoryW(link_text.c_str(), nullptr)) return last_failure();
  DWORD code = ERROR_SUCCESS;
  {
    const Handle directory(CreateFileW(link_text.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
    DWORD returned = 0;
    if (!directory.valid() ||
        !DeviceIoControl(directory.get(), FSCTL_SET_REPARSE_POINT,
                         const_cast<std::byte*>(data->data()), static_cast<DWORD>(data->size()),
                         nullptr, 0, &returned, nullptr)) {
      code = GetLastError();
    }
  }
  if (code != ERROR_SUCCESS) {
    // The empty directory is ours and is not the link that was asked for: leave nothing behind.
    RemoveDirectoryW(link_text.c_str());
    return failure(code);
  }
  return {};
}

}  // namespace ornaway::platform
