// POSIX stand-ins for the Windows services: symbolic links for junctions, $HOME for the profile
// folder, strerror for the system's messages, xdg-open for the shell.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/platform.h"

// Carries out folder, file and process operations with POSIX and Linux system calls and hands
// failures back as text built by error_text. Paths are checked for NUL characters before their C
// string reaches a system call, because the kernel would act on the shortened name. A File owns
// one descriptor in m_handle, where -1 means none; the open functions create it, and close, a move
// or the destructor gives it up. remove_tree relies on remove_contents, which walks with
// descriptors instead of full paths. Failures come from errno, so it has to be read or saved
// before another call can change it.
extern char** environ;

namespace ornaway::platform {

namespace {

std::unexpected<std::string> failure(int code) { return std::unexpected(error_text(code)); }
std::unexpected<std::string> last_failure() { return failure(errno); }

// Collects the names of a folder's entries, "." and ".." left out.
Result<std::vector<std::string>> entry_names(DIR* folder) {
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared again after each entry because storing the name may have changed it.
  errno = 0;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return last_failure();
  return names;
}

// A path that the system would read only up to a NUL character.
bool holds_nul(const Path& path) { return path.native().find('\0') != std::string::npos; }
std::unexpected<std::string> cut_path_failure() { return failure(EINVAL); }

// An inode number is unique only within its device, so both are needed to tell whether two
// descriptors show the same folder.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> identity_of(int folder_fd) {
  struct stat status {};
  if (fstat(folder_fd, &status) != 0) return std::nullopt;
  return FolderIdentity{status.st_dev, status.st_ino};
}

// The names in the folder open as `folder_fd`, read through a descriptor of their own.
Result<std::vector<std::string>> names_in(int folder_fd) {
  // Opening "." gives the listing its own read position, and closedir can close this descriptor
  // while the caller's stays open.
  const int listing_fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return last_failure();
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    // fdopendir takes over the descriptor only on success, so here it must still be closed by
    // hand, with errno saved first because close may change it.
    const int code = errno;
    ::close(listing_fd);
    return failure(code);
  }
  auto names = entry_names(listing);
  closedir(listing);
  return names;
}

// Empties the folder open as `root_fd` without following links and returns the first error code.
// It walks the tree without recursion and holds one folder open at a time, so a tree of any
// depth needs neither stack nor descriptors in proportion: going back up opens "..", which must
// be the very folder that was left, or the walk stops.
int remove_contents(int root_fd) {
  struct Level {
    // Taken on entering the folder and compared when the walk climbs back to it; empty when fstat
    // failed, which also stops the climb.
    std::optional<FolderIdentity> identity;
    std::string name;                  // the folder's name in its parent
    std::vector<std::string> pending;  // entries still to remove
  };
  int first_error = 0;
  const auto note = [&](int code) {
    if (first_error == 0) first_error = code;
  };
  const auto enter = [&](int folder_fd, std::string name) {
    Level level{identity_of(folder_fd), std::move(name), {}};
    if (auto names = names_in(folder_fd)) {
      level.pending = std::move(*names);
    } else {
      // A folder that cannot be listed counts as having nothing pending. The walk then still tries
      // to remove it, which works only if it is empty.
      note(EIO);
    }
    return level;
  };

  // The walk closes `current` at each step down or up, so it starts from a duplicate and leaves
  // root_fd open for the caller.
  int current = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  if (current < 0) return errno;
  // The last level always describes the folder open as `current`; descending and climbing must
  // change both together.
  std::vector<Level> levels;
  levels.push_back(enter(current, {}));
  while (true) {
    Level& level = levels.back();
    if (!level.pending.empty()) {
      const std::string name = std::move(level.pending.back());
      // An entry leaves the list before it is tried, so a failure is noted once and never retried,
      // and the loop is sure to end.
      level.pending.pop_back();
      struct stat status {};
      // Without following links, a link to a folder is not seen as a directory and is unlinked
      // below, leaving its target untouched.
      if (fstatat(current, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        note(errno);
      } else if (!S_ISDIR(status.st_mode)) {
        if (unlinkat(current, name.c_str(), 0) != 0) note(errno);
      } else if (const int child =
                     openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                 child < 0) {
        note(errno);
      } else {
        ::close(current);
        current = child;
        // This may move the levels in memory, so `level` must not be used after it; `name` is a
        // separate string for that reason.
        levels.push_back(enter(current, name));
      }
      continue;
    }
    // The root's own entry is left in place; remove_tree removes it afterwards by path.
    if (levels.size() == 1) break;
    const int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(current);
    current = parent;
    // Moved out first, because pop_back destroys the level that holds it.
    const std::string name = std::move(level.name);
    levels.pop_back();
    if (parent < 0 || !levels.back().identity || identity_of(parent) != levels.back().identity) {
      note(parent < 0 ? errno : ESTALE);  // moved while it was emptied: stop here
      break;
    }
    // For root/a/b, once b is empty `current` is a again and "b" is removed from it; later the
    // same step removes "a" from root.
    if (unlinkat(current, name.c_str(), AT_REMOVEDIR) != 0) note(errno);
  }
  if (current >= 0) ::close(current);
  return first_error;
}

}  // namespace

// Uses the GNU strerror_r, whose returned pointer may refer to a fixed message instead of
// `buffer`, so the result is read and not the buffer. Trailing white space goes before the number
// is added: code 2 gives "No such file or directory (os error 2)" in the C locale.
std::string error_text(int code) {
  char buffer[256];
  std::string message = strerror_r(code, buffer, sizeof buffer);
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
    message.pop_back();
  }
  return message + " (os error " + std::to_string(code) + ")";
}

int invalid_input_error() { return EINVAL; }

int too_large_error() { return EFBIG; }

// A non-empty HOME wins over the account database. Gives nothing when neither source names a
// folder.
std::optional<Path> profile_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return Path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no figure to suggest, hence the fallback size. The strings in
  // `entry` point into this buffer, so it must outlive the last use of `found`.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return Path(found->pw_dir);
}

Path temporary_folder() {
  if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && *folder != '\0') {
    return Path(folder);
  }
  return Path("/tmp");
}

std::string to_utf8(const Path& path) { return sanitize_utf8(path.native()); }

Path from_utf8(std::string_view text) { return Path(std::string(text)); }

Path system_path(const Path& path) { return path; }

// Works on the text alone, so the path need not exist and links are not resolved: /a/link/../b
// becomes /a/b wherever link points. A relative path is joined to the current folder, and fails if
// that folder's name does not fit the buffer.
Result<Path> make_absolute(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  if (path.is_absolute()) return path.lexically_normal();
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return last_failure();
  return (Path(buffer) / path).lexically_normal();
}

// Any failure of stat, such as a missing entry or a denied folder, gives `none`. A dangling link
// is `none` when followed and `link` when not.
FileKind file_kind(const Path& path, Links links) {
  if (holds_nul(path)) return FileKind::none;
  struct stat status {};
  const int result =
      links == Links::follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
  if (result != 0) return FileKind::none;
  if (S_ISLNK(status.st_mode)) return FileKind::link;
  if (S_ISDIR(status.st_mode)) return FileKind::directory;
  if (S_ISREG(status.st_mode)) return FileKind::file;
  return FileKind::other;
}

std::optional<FileIdentity> file_identity(const Path& path, Links links) {
  if (holds_nul(path)) return std::nullopt;
  struct stat status {};
  const int result =
      links == Links::follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
  if (result != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// Entries come in the order the system returns them, which is not sorted.
Result<std::vector<DirectoryEntry>> list_directory(const Path& folder) {
  if (holds_nul(folder)) return cut_path_failure();
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return last_failure();
  auto names = entry_names(listing);
  closedir(listing);
  if (!names) return std::unexpected(names.error());
  std::vector<DirectoryEntry> entries;
  entries.reserve(names->size());
  for (std::string& name : *names) {
    Path entry_path = folder / name;
    // The name is cleaned for display, while the path keeps the raw bytes so that it still opens
    // an entry whose name is not valid UTF-8.
    entries.push_back({sanitize_utf8(name), std::move(entry_path)});
  }
  return entries;
}

// Tries the folder itself first and turns to its parents only on ENOENT, so an existing parent
// costs one call. For a relative "a/b" the recursion ends at "a" or, if that fails with ENOENT, at
// the empty path, which counts as present.
Result<void> create_directories(const Path& folder) {
  if (holds_nul(folder)) return cut_path_failure();
  if (folder.empty()) return {};
  if (mkdir(folder.c_str(), 0777) == 0) return {};
  const int code = errno;
  if (code == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
    // The qualified name keeps argument-dependent lookup from also finding the std::filesystem
    // function of the same name.
    if (auto parent = platform::create_directories(folder.parent_path()); !parent) return parent;
    if (mkdir(folder.c_str(), 0777) == 0) return {};
  }
  // A folder that already exists, or that another process made in the meantime, is a success; so
  // is a link to a folder.
  if (file_kind(folder, Links::follow) == FileKind::directory) return {};
  return failure(code == ENOENT ? errno : code);
}

Result<void> remove_empty_directory(const Path& folder) {
  if (holds_nul(folder)) return cut_path_failure();
  if (rmdir(folder.c_str()) != 0) return last_failure();
  return {};
}

Result<void> remove_file(const Path& file) {
  if (holds_nul(file)) return cut_path_failure();
  if (unlink(file.c_str()) != 0) return last_failure();
  return {};
}

Result<void> remove_link(const Path& link) { return remove_file(link); }

Result<void> remove_tree(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return last_failure();
  // A link to a folder ends here too: the link is removed, and the tree behind it is left alone.
  if (!S_ISDIR(status.st_mode)) return remove_file(path);
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return last_failure();
  const int code = remove_contents(folder);
  ::close(folder);
  // If the folder cannot be removed, the first error from inside it explains more than the "not
  // empty" that rmdir would report.
  if (rmdir(path.c_str()) != 0) return failure(code != 0 ? code : errno);
  if (code != 0) return failure(code);
  return {};
}

Result<void> create_directory_link(const Path& target, const Path& link) {
  if (holds_nul(target) || holds_nul(link)) return cut_path_failure();
  // A relative target would be resolved from the link's own folder and not from the current one,
  // so it is made absolute first.
  auto absolute_target = make_absolute(target);
  if (!absolute_target) return std::unexpected(absolute_target.error());
  if (symlink(absolute_target->c_str(), link.c_str()) != 0) return last_failure();
  return {};
}

Result<void> rename_replacing(const Path& from, const Path& to) {
  if (holds_nul(from) || holds_nul(to)) return cut_path_failure();
  if (rename(from.c_str(), to.c_str()) != 0) return last_failure();
  return {};
}

Result<void> rename_new(const Path& from, const Path& to) {
  if (holds_nul(from) || holds_nul(to)) return cut_path_failure();
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EEXIST is returned here when `to` is taken; only EINVAL leads to the fallback.
  if (errno != EINVAL) return last_failure();
  // A file system without the flag: the check and the rename are two steps there.
  struct stat status {};
  // lstat also finds a dangling link, which counts as an existing name.
  if (lstat(to.c_str(), &status) == 0) return failure(EEXIST);
  if (rename(from.c_str(), to.c_str()) != 0) return last_failure();
  return {};
}

Result<void> create_hard_link(const Path& existing, const Path& link) {
  if (holds_nul(existing) || holds_nul(link)) return cut_path_failure();
  // With flags 0 a symbolic link is not followed: the new name refers to the link itself.
  if (linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), 0) != 0) return last_failure();
  return {};
}

Result<std::uint64_t> free_space(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  struct statvfs volume {};
  if (statvfs(path.c_str(), &volume) != 0) return last_failure();
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. The cast comes first so that the product is computed in 64 bits.
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

Result<void> exchange_paths(const Path& first, const Path& second) {
  if (holds_nul(first) || holds_nul(second)) return cut_path_failure();
  if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    return last_failure();
  }
  return {};
}

// Success means that the program was started; its exit status is dropped.
Result<void> open_web_address(const std::string& address) {
  if (address.find('\0') != std::string::npos) return cut_path_failure();
  std::string program = "xdg-open";
  std::vector<char*> arguments{program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawnp returns its error code directly, so errno is not consulted.
  if (const int code =
          posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ);
      code != 0) {
    return failure(code);
  }
  // Not waited for by the caller; a detached reaper keeps the finished child from lingering.
  std::thread([child] { waitpid(child, nullptr, 0); }).detach();
  return {};
}

File::File(File&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the new one is taken over, which also ends a lock held
    // through it.
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
    m_handle = std::exchange(other.m_handle, -1);
  }
  return *this;
}

File::~File() {
  if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

Result<File> File::open_for_reading(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  // O_NONBLOCK: opening a FIFO would wait for a writer; it changes nothing for a regular file.
  File file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.m_handle < 0) return last_failure();
  struct stat status {};
  // The type is checked on the open descriptor, so it describes the very file that will be read
  // even if the path changes meanwhile.
  if (fstat(static_cast<int>(file.m_handle), &status) != 0) return last_failure();
  if (S_ISDIR(status.st_mode)) return failure(EISDIR);
  if (!S_ISREG(status.st_mode)) return failure(EINVAL);
  return file;
}

Result<File> File::create(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  // An existing file is emptied at once. O_NOFOLLOW makes the open fail if the last part of the
  // path is a link; links in earlier parts are still followed.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return last_failure();
  return File(fd);
}

Result<File> File::create_new(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  // O_EXCL makes the check and the creation one step: any existing name, even a dangling link,
  // fails with EEXIST.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return last_failure();
  return File(fd);
}

Result<File> File::open_or_create(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  // Without O_TRUNC an existing file keeps its contents, and the position starts at 0.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return last_failure();
  return File(fd);
}

Result<File> File::open_for_locking(const Path& path) {
  if (holds_nul(path)) return cut_path_failure();
  constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
  if (fd < 0 && errno == EACCES) {
    // flock takes a lock through a descriptor opened for reading alone.
    fd = open(path.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == ENOENT) errno = EACCES;  // it could not be created in the first place
  }
  if (fd < 0) return last_failure();
  return File(fd);
}

Result<File> File::open_private(const Path& path, Creation creation) {
  if (holds_nul(path)) return cut_path_failure();
  // O_NONBLOCK: a FIFO planted at the name must not hold the open up; it changes nothing for a
  // regular file.
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (creation == Creation::new_only ? O_CREAT | O_EXCL : 0);
  File file(open(path.c_str(), flags, 0600));
  if (file.m_handle < 0) return last_failure();
  struct stat status {};
  if (fstat(static_cast<int>(file.m_handle), &status) != 0) return last_failure();
  // Accepts only a regular file with a single name and owned by the effective user; a second hard
  // link would expose the same data under another path.
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1 || status.st_uid != geteuid()) {
    return failure(EPERM);
  }
  return file;
}

// Growing fills the new part with zeros, and the position used by read and write_all does not
// move.
Result<void> File::resize(std::uint64_t size) {
  while (ftruncate(static_cast<int>(m_handle), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return last_failure();
  }
  return {};
}

Result<void> File::seek(std::uint64_t offset) {
  if (lseek(static_cast<int>(m_handle), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return last_failure();
  }
  return {};
}

// False means that another open holds the lock; other failures are errors. Closing the descriptor
// releases it.
Result<bool> File::try_lock() {
  // flock locks belong to the open file description: two opens of one file conflict even
  // within one process.
  while (flock(static_cast<int>(m_handle), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return last_failure();
  }
  return true;
}

Result<FileIdentity> File::identity() const {
  struct stat status {};
  if (fstat(static_cast<int>(m_handle), &status) != 0) return last_failure();
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// One successful call may return fewer bytes than asked for; with a non-empty buffer, 0 means the
// end of the file.
Result<std::size_t> File::read(std::span<std::byte> buffer) {
  while (true) {
    const ssize_t count = ::read(static_cast<int>(m_handle), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return last_failure();
  }
}

// Leaves the file position alone and repeats until the buffer is full or the file ends. With 100
// bytes in the file, offset 90 and a 20-byte buffer, pread gives 10, then 0, and the result is 10.
Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::byte> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = pread(static_cast<int>(m_handle), buffer.data() + done,
                                buffer.size() - done, static_cast<off_t>(offset + done));
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_failure();
    }
    done += static_cast<std::size_t>(count);
  }
  return done;
}

Result<std::uint64_t> File::size() const {
  struct stat status {};
  if (fstat(static_cast<int>(m_handle), &status) != 0) return last_failure();
  return static_cast<std::uint64_t>(status.st_size);
}

Result<void> File::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(static_cast<int>(m_handle), bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return last_failure();
    }
    // A write may take only part: if 4 of 10 bytes are accepted, the next round sends the other 6.
    // After a failure the earlier parts stay written.
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return {};
}

Result<void> File::flush_to_disk() {
  if (fsync(static_cast<int>(m_handle)) != 0) return last_failure();
  return {};
}

Result<void> File::close() {
  // The handle is cleared before closing, so the destructor cannot close the same number again
  // after an error. A repeated call finds -1 and succeeds.
  const int fd = static_cast<int>(std::exchange(m_handle, -1));
  if (fd >= 0 && ::close(fd) != 0) return last_failure();
  return {};
}

}  // namespace ornaway::platform
