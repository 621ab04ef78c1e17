#pragma once

// The operating system's services, behind one header. posix.cpp serves Linux, windows.cpp serves
// Win32; CMake picks the file. Every failure is a text in the system's own words:
// "<message> (os error N)". No function here throws. A path that holds a NUL character is
// refused with the invalid-input error (or counts as nothing there), since the system would read
// it only up to that character and act on another path.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ornaway::platform {

using Path = std::filesystem::path;

/// The system's message for an error code, trailing white space removed, then " (os error N)".
std::string error_text(int code);

/// The error code that the system uses for "invalid input" (EINVAL, ERROR_INVALID_PARAMETER).
int invalid_input_error();

/// The error code that the system uses for a file too large (EFBIG, ERROR_FILE_TOO_LARGE).
int too_large_error();

/// The user's profile folder (the home folder), or nothing when the system cannot tell it.
std::optional<Path> profile_folder();

/// A folder in which DCS keeps its per-user folders (`DCS`, `DCS.*`), and where it lives.
struct SavedGamesFolder {
  Path path;
  std::string place;  ///< empty for the profile's own folder; else "Proton" or "Wine"
  /// What tells two folders of one place apart: the Steam library, or the Wine prefix's user
  /// folder; empty for the profile's own.
  std::string where;
};

/// The Saved Games folders to search for DCS, in this order. On Windows the profile's own. On
/// Linux the home folder's, then, for DCS run through Wine: the Proton prefix of DCS World
/// (Steam app 223750) in every Steam library (each Steam folder and the libraries its
/// `steamapps/libraryfolders.vdf` lists), the prefix named by WINEPREFIX, and `~/.wine`; there
/// only existing folders are answered, each once however many ways lead to it, and none whose
/// path is not UTF-8 text: the page could not hand it back as it is.
std::vector<SavedGamesFolder> saved_games_folders();

/// The system's folder for temporary files.
Path temporary_folder();

/// A path's text as UTF-8; what cannot be represented becomes U+FFFD.
std::string to_utf8(const Path& path);
/// A path from UTF-8 text.
Path from_utf8(std::string_view text);

/// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);

/// The path handed to the system: on Windows the extended-length form `\\?\` for paths of 248
/// characters or more; elsewhere the path unchanged.
Path system_path(const Path& path);

/// The absolute, normalised form of a path ("." and ".." resolved by text), without resolving
/// links.
Result<Path> make_absolute(const Path& path);

enum class Links { follow, do_not_follow };
enum class FileKind { none, file, directory, link, other };

/// What stands at a path. With Links::follow a link counts as what it points to (a dangling link
/// is FileKind::none); with Links::do_not_follow a junction or symbolic link is FileKind::link.
/// A path whose metadata cannot be read is FileKind::none.
FileKind file_kind(const Path& path, Links links);

/// What names one object of the file system, however a path to it is spelled (letter case on a
/// volume that ignores it, links on the way): the volume and the object's index on it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// The identity of what stands at a path. With Links::do_not_follow a final junction or symbolic
/// link is itself the object; links before it are followed. Nothing when it cannot be looked at.
std::optional<FileIdentity> file_identity(const Path& path, Links links);

struct DirectoryEntry {
  std::string name;  ///< UTF-8; what cannot be represented is U+FFFD
  Path path;         ///< the folder's path joined with the entry's name as listed
};

/// The entries of a folder, without "." and "..". Entries that cannot be read are skipped.
Result<std::vector<DirectoryEntry>> list_directory(const Path& folder);

/// Creates a folder and every missing folder above it; an existing folder is not an error.
Result<void> create_directories(const Path& folder);

/// Removes an empty folder.
Result<void> remove_empty_directory(const Path& folder);

/// Removes a file.
Result<void> remove_file(const Path& file);

/// Removes a link (junction or symbolic link) itself; its target is untouched.
Result<void> remove_link(const Path& link);

/// Removes what stands at a path: a file, a link (as a link), or a folder with everything in it.
/// Never follows a link: a link met anywhere is removed as a link and its target keeps every
/// file. Goes on past failures and reports the first one. The depth of the tree needs neither
/// more open files nor more stack.
Result<void> remove_tree(const Path& path);

/// Makes `link` a link to the folder `target`: an NTFS junction on Windows, a symbolic link on
/// POSIX. `target` is made absolute first; `link` must not exist.
Result<void> create_directory_link(const Path& target, const Path& link);

/// Renames `from` to `to`, replacing `to` when it exists.
Result<void> rename_replacing(const Path& from, const Path& to);

/// Renames `from` (a file, a link or a whole folder) to `to`, which must not exist: nothing that
/// stands at `to` is ever replaced. Fails across volumes.
Result<void> rename_new(const Path& from, const Path& to);

/// Gives the file at `existing` a second name `link` on the same volume (a hard link). A link at
/// `existing` never lends the name to its target: POSIX names the link itself, Windows refuses.
/// Fails where the file system has no hard links (FAT, exFAT).
Result<void> create_hard_link(const Path& existing, const Path& link);

/// The bytes that the current user may still write on the volume that holds `path`.
Result<std::uint64_t> free_space(const Path& path);

/// Swaps what stands at `first` and `second` (files or whole folders) in one step, so that no
/// one ever sees either path missing. Fails where the system or its file system cannot do that.
Result<void> exchange_paths(const Path& first, const Path& second);

/// Opens a web address with the user's default handler. The address is handed over as one
/// argument; no command interpreter sees it. Does not wait for the browser.
Result<void> open_web_address(const std::string& address);

enum class Creation { new_only, existing_only };

/// An open file; move-only, closed by its destructor.
class File {
 public:
  /// Opens an existing regular file for reading, never waiting: anything else at `path` (a
  /// FIFO, a device, a folder, or a link to one) is refused, with the invalid-input error for what
  /// is neither a file nor a folder.
  static Result<File> open_for_reading(const Path& path);
  /// Creates a file for writing, or empties it when it exists. A link at `path` is never
  /// followed: the call fails instead of writing to the link's target.
  static Result<File> create(const Path& path);
  /// Creates a new file for writing; fails when anything, a link included, stands at `path`.
  static Result<File> create_new(const Path& path);
  /// Opens a file for reading and writing, creating it when missing, never through a link.
  static Result<File> open_or_create(const Path& path);
  /// Opens a file to lock with try_lock, creating it when missing, never through a link: for
  /// reading and writing, or for reading alone when writing is refused (a lock needs no more,
  /// and the file may belong to another account). A FIFO at `path` does not hold the call up.
  static Result<File> open_for_locking(const Path& path);
  /// Opens a file of the current user's own for reading and writing, at position 0, never
  /// through a link: with Creation::new_only it is created and nothing may stand at `path` yet
  /// (not even a dangling link); with Creation::existing_only it must be there already, and is
  /// refused unless it is a regular file with a single name that belongs to the current user.
  /// Others may read it and delete it while it is open.
  static Result<File> open_private(const Path& path, Creation creation);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  /// Reads at the current position; 0 at the end of the file. Interrupted reads are retried.
  Result<std::size_t> read(std::span<std::byte> buffer);
  /// Reads at an offset without moving the current position; fewer bytes only at the end.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::byte> buffer);
  /// The file's size in bytes.
  Result<std::uint64_t> size() const;
  /// Writes every byte, retrying writes that the system interrupts or cuts short.
  Result<void> write_all(std::span<const std::byte> bytes);
  /// Cuts the file (or extends it with zeros) to `size` bytes; the position does not move.
  Result<void> resize(std::uint64_t size);
  /// Moves the position for the next read or write.
  Result<void> seek(std::uint64_t offset);
  /// Takes an exclusive lock without waiting, held until the file is closed. False when another
  /// open of the file holds one, in this process or another. The file's bytes stay readable
  /// through other opens.
  Result<bool> try_lock();
  /// What names the open file on its volume.
  Result<FileIdentity> identity() const;
  /// Asks the system to put the written bytes on the disk.
  Result<void> flush_to_disk();
  /// Closes the file, reporting a failure that the destructor would swallow.
  Result<void> close();

 private:
  explicit File(std::intptr_t handle) : m_handle(handle) {}
  std::intptr_t m_handle;
};

/// A whole regular file's bytes, when it holds at most `limit` of them: a longer file fails with
/// the too-large error, and is never read whole.
Result<std::string> read_file(const Path& path, std::uint64_t limit);

}  // namespace ornaway::platform
