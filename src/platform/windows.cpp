// Win32 services: known folders, extended-length paths, listing and metadata with and without
// following links, removal that never follows junctions or symbolic links, and the shell.

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <functional>

#include "platform/windows_support.h"

namespace ornaway::platform {

using namespace windows;

namespace {

// Win32 calls without the extended-length prefix refuse longer paths (CreateDirectoryW leaves
// room for an 8.3 file name under MAX_PATH).
constexpr std::size_t long_path_length = 248;

constexpr std::wstring_view extended_prefix = L"\\\\?\\";
constexpr std::wstring_view extended_unc_prefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view device_prefix = L"\\\\.\\";

// GetFullPathNameW: the absolute form of a path, "." and ".." resolved and separators turned
// into `\` by text alone; links are not looked at.
Result<std::wstring> full_path_name(const std::wstring& path) {
  if (path.empty()) return failure(ERROR_INVALID_PARAMETER);
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return last_failure();
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);  // the size needed, terminator included
  }
}

// The path without an extended-length prefix, for the text that a person or a junction sees.
std::wstring without_extended_prefix(const std::wstring& path) {
  if (path.starts_with(extended_unc_prefix)) {
    return L"\\\\" + path.substr(extended_unc_prefix.size());
  }
  if (path.starts_with(extended_prefix)) return path.substr(extended_prefix.size());
  return path;
}

DWORD attributes_of(const Path& path) { return GetFileAttributesW(system_text(path).c_str()); }

// The reparse tag of the reparse point at `path`, the point itself and not its target; 0 when
// the system does not tell it.
DWORD reparse_tag_of(const Path& path) {
  const Handle handle(
      CreateFileW(system_text(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return 0;
  FILE_ATTRIBUTE_TAG_INFO information{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &information,
                                    sizeof information)) {
    return 0;
  }
  return (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? information.ReparseTag
                                                                          : 0;
}

FileKind kind_from_attributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::other;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::file;
}

// Attributes of what a link leads to; INVALID_FILE_ATTRIBUTES when it leads nowhere.
DWORD followed_attributes(const Path& path) {
  const Handle handle(CreateFileW(system_text(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle.get(), &information)) return INVALID_FILE_ATTRIBUTES;
  return information.dwFileAttributes;
}

// Calls `visit` for each entry of `folder` but "." and ".."; returns the listing's error code.
DWORD for_each_entry(const Path& folder,
                     const std::function<void(const WIN32_FIND_DATAW&)>& visit) {
  std::wstring pattern = system_text(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Only the root of an empty drive lists nothing at all, not even ".".
    if (code == ERROR_FILE_NOT_FOUND && file_kind(folder, Links::follow) == FileKind::directory) {
      return ERROR_SUCCESS;
    }
    return code;
  }
  DWORD code = ERROR_SUCCESS;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") visit(entry);
  } while (FindNextFileW(search, &entry));
  if (const DWORD last = GetLastError(); last != ERROR_NO_MORE_FILES) code = last;
  FindClose(search);
  return code;
}

bool remove_link_with_attributes(const Path& link, DWORD attributes) {
  const std::wstring text = system_text(link);
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(text.c_str())
                                                      : DeleteFileW(text.c_str());
}

// Empties `folder` without following links; returns the first error code.
DWORD remove_contents(const Path& folder) {
  // Held without FILE_SHARE_DELETE, the folder cannot be renamed away and replaced by a link
  // while its entries are removed through its path.
  const Handle guard(CreateFileW(
      system_text(folder).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!guard.valid()) return GetLastError();
  FILE_ATTRIBUTE_TAG_INFO information{};
  if (!GetFileInformationByHandleEx(guard.get(), FileAttributeTagInfo, &information,
                                    sizeof information)) {
    return GetLastError();
  }
  if (is_link(information.FileAttributes, information.ReparseTag)) return ERROR_SUCCESS;

  DWORD first_error = ERROR_SUCCESS;
  const auto note = [&](DWORD code) {
    if (first_error == ERROR_SUCCESS) first_error = code;
  };
  note(for_each_entry(folder, [&](const WIN32_FIND_DATAW& entry) {
    const Path child = folder / entry.cFileName;
    const DWORD attributes = entry.dwFileAttributes;
    const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? entry.dwReserved0 : 0;
    if (is_link(attributes, tag)) {
      if (!remove_link_with_attributes(child, attributes)) note(GetLastError());
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      note(remove_contents(child));
      if (!RemoveDirectoryW(system_text(child).c_str())) note(GetLastError());
    } else if (!DeleteFileW(system_text(child).c_str())) {
      note(GetLastError());
    }
  }));
  return first_error;
}

}  // namespace

std::optional<Path> profile_folder() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder);
  std::optional<Path> profile;
  if (SUCCEEDED(result) && folder != nullptr && *folder != L'\0') profile = Path(folder);
  CoTaskMemFree(folder);
  return profile;
}

std::vector<SavedGamesFolder> saved_games_folders() {
  // Saved Games is taken by name: a known-folder setting that moves it elsewhere is not followed.
  const auto profile = profile_folder();
  if (!profile) return {};
  return {{*profile / L"Saved Games", "", ""}};
}

Path temporary_folder() {
  // GetTempPath2W (Windows 11, recent Windows 10) gives SYSTEM processes a folder of their own;
  // older systems and Wine 8 lack it, so it is looked up rather than linked.
  using GetTempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);
  static const auto get_temp_path = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    return found != nullptr ? reinterpret_cast<GetTempPathFunction>(reinterpret_cast<void*>(found))
                            : &GetTempPathW;
  }();
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = get_temp_path(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return Path(L"C:\\Windows\\Temp");
  std::wstring folder(buffer, length);
  // The answer ends with a separator; a folder's own path does not, a drive's root aside.
  if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  return Path(folder);
}

Path system_path(const Path& path) {
  const std::wstring& text = path.native();
  if (text.starts_with(extended_prefix) || text.starts_with(device_prefix)) return path;
  auto full = full_path_name(text);
  if (!full || full->size() < long_path_length) return path;
  if (full->starts_with(L"\\\\")) return Path(std::wstring(extended_unc_prefix) + full->substr(2));
  return Path(std::wstring(extended_prefix) + *full);
}

Result<Path> make_absolute(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  auto full = full_path_name(without_extended_prefix(path.native()));
  if (!full) return std::unexpected(full.error());
  return Path(*full);
}

FileKind file_kind(const Path& path, Links links) {
  if (holds_nul(path)) return FileKind::none;
  const DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::none;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return kind_from_attributes(attributes);
  if (links == Links::do_not_follow) {
    return is_link(attributes, reparse_tag_of(path)) ? FileKind::link
                                                     : kind_from_attributes(attributes);
  }
  const DWORD target = followed_attributes(path);
  return target == INVALID_FILE_ATTRIBUTES ? FileKind::none : kind_from_attributes(target);
}

std::optional<FileIdentity> file_identity(const Path& path, Links links) {
  if (holds_nul(path)) return std::nullopt;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                      (links == Links::do_not_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const Handle handle(CreateFileW(system_text(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
  if (!handle.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle.get(), &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

Result<std::vector<DirectoryEntry>> list_directory(const Path& folder) {
  if (holds_nul(folder)) return cut_path_failure();
  std::vector<DirectoryEntry> entries;
  const DWORD code = for_each_entry(folder, [&](const WIN32_FIND_DATAW& entry) {
    entries.push_back({utf8_from_utf16(entry.cFileName), folder / entry.cFileName});
  });
  if (code != ERROR_SUCCESS) return failure(code);
  return entries;
}

Result<void> create_directories(const Path& folder) {
  if (holds_nul(folder)) return cut_path_failure();
  if (folder.empty()) return {};
  if (CreateDirectoryW(system_text(folder).c_str(), nullptr)) return {};
  DWORD code = GetLastError();
  const Path parent = folder.parent_path();
  if (code == ERROR_PATH_NOT_FOUND && !parent.empty() && parent != folder) {
    if (auto created = platform::create_directories(parent); !created) return created;
    if (CreateDirectoryW(system_text(folder).c_str(), nullptr)) return {};
    code = GetLastError();
  }
  if (file_kind(folder, Links::follow) == FileKind::directory) return {};
  return failure(code);
}

Result<void> remove_empty_directory(const Path& folder) {
  if (holds_nul(folder)) return cut_path_failure();
  if (!RemoveDirectoryW(system_text(folder).c_str())) return last_failure();
  return {};
}

Result<void> remove_file(const Path& file) {
  if (holds_nul(file)) return cut_path_failure();
  if (!DeleteFileW(system_text(file).c_str())) return last_failure();
  return {};
}

Result<void> remove_link(const Path& link) {
  if (holds_nul(link)) return cut_path_failure();
  const DWORD attributes = attributes_of(link);
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure();
  if (!remove_link_with_attributes(link, attributes)) return last_failure();
  return {};
}

Result<void> remove_tree(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  const DWORD attributes = attributes_of(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure();
  const DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? reparse_tag_of(path) : 0;
  if (is_link(attributes, tag)) return remove_link(path);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return remove_file(path);
  const DWORD code = remove_contents(path);
  if (!RemoveDirectoryW(system_text(path).c_str())) {
    return failure(code != ERROR_SUCCESS ? code : GetLastError());
  }
  if (code != ERROR_SUCCESS) return failure(code);
  return {};
}

Result<void> rename_replacing(const Path& from, const Path& to) {
  if (holds_nul(from) || holds_nul(to)) return cut_path_failure();
  if (!MoveFileExW(system_text(from).c_str(), system_text(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return last_failure();
  }
  return {};
}

Result<void> rename_new(const Path& from, const Path& to) {
  if (holds_nul(from) || holds_nul(to)) return cut_path_failure();
  // Without MOVEFILE_REPLACE_EXISTING the move fails when anything stands at `to`, and without
  // MOVEFILE_COPY_ALLOWED it never becomes a copy to another volume.
  if (!MoveFileExW(system_text(from).c_str(), system_text(to).c_str(), 0)) return last_failure();
  return {};
}

Result<void> create_hard_link(const Path& existing, const Path& link) {
  if (holds_nul(existing) || holds_nul(link)) return cut_path_failure();
  // CreateHardLinkW names a symbolic link's target, and no junction can have a second name.
  const DWORD attributes = GetFileAttributesW(system_text(existing).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return failure(ERROR_NOT_SUPPORTED);
  if (!CreateHardLinkW(system_text(link).c_str(), system_text(existing).c_str(), nullptr)) {
    return last_failure();
  }
  return {};
}

Result<std::uint64_t> free_space(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(system_text(path).c_str(), &available, nullptr, nullptr)) {
    return last_failure();
  }
  return available.QuadPart;
}

Result<void> exchange_paths(const Path&, const Path&) {
  // Win32 has no exchange of two names in one step; callers fall back on two renames.
  return failure(ERROR_NOT_SUPPORTED);
}

Result<void> open_web_address(const std::string& address) {
  if (address.find('\0') != std::string::npos) return cut_path_failure();
  // The shell may hand the address to a COM server; the window's thread has COM already, any
  // other thread gets it for the length of the call.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring wide_address = utf16_from_utf8(address);
  const auto answer = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide_address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) CoUninitialize();
  if (answer > 32) return {};
  // ShellExecuteW answers with its own small codes; these are the system errors they stand for.
  switch (answer) {
    case 0:
    case SE_ERR_OOM:
      return failure(ERROR_NOT_ENOUGH_MEMORY);
    case SE_ERR_SHARE:
      return failure(ERROR_SHARING_VIOLATION);
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return failure(ERROR_NO_ASSOCIATION);
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return failure(ERROR_DDE_FAIL);
    case SE_ERR_DLLNOTFOUND:
      return failure(ERROR_DLL_NOT_FOUND);
    default:  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_FORMAT
      return failure(static_cast<DWORD>(answer));
  }
}

}  // namespace ornaway::platform
