/*
 * Writes a publication out as a tree of plain files whose paths follow the server's URLs. The tree
 * is built in a staging folder beside the destination and put in place only when complete, so a
 * failed write leaves an earlier export untouched. A destination is replaced only if it carries
 * the mark file that each export writes, and this is tested both before the work and just before
 * the exchange. refuse_overlap is a separate check that export_publication does not make itself.
 */
#include "static_export.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/platform.h"

namespace ornaway::pack_server {

namespace {

namespace fs = std::filesystem;

// Only the presence of the mark file is tested; this text is for people who open the folder.
constexpr std::string_view MARK_TEXT =
    "Written by ornaway-pack-server export. The next export into this folder replaces it whole.\n";

std::string text_of(const fs::path& path) { return platform::to_utf8(path); }

std::expected<void, std::string> refuse_unless_earlier_export(const fs::path& destination) {
  std::error_code error;
  // Does not follow links, so a link that leads nowhere is seen as a link and not as a free name.
  const fs::file_status status = fs::symlink_status(destination, error);
  // Tested before the error, because a missing path may set the error as well.
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return std::unexpected(text_of(destination) + ": " + error.message());
  if (fs::is_symlink(status)) {
    return std::unexpected(text_of(destination) +
                           " is a link, not an earlier export; it is left as it is: choose "
                           "another folder");
  }
  // The mark must be a regular file itself; a link by that name does not count.
  const bool ours = fs::is_directory(status) &&
                    fs::is_regular_file(fs::symlink_status(destination / EXPORT_MARK_FILE, error));
  if (!ours) {
    return std::unexpected(
        text_of(destination) + " exists and is not an earlier export (it has no " +
        std::string(EXPORT_MARK_FILE) + " file); it is left as it is: choose another folder");
  }
  return {};
}

// A fresh folder beside `destination`, on the same file system so that the last step is a rename.
std::expected<fs::path, std::string> make_staging_folder(const fs::path& destination) {
  const fs::path parent =
      destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
  // Built by appending: g++ 12 warns wrongly (-Wrestrict) about "." + std::string when optimising.
  std::string stem = ".";
  stem += destination.filename().string();
  // For /srv/out and process 4242 the first candidate is /srv/.out.export-4242-0.
  stem += ".export-" + std::to_string(getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    const fs::path candidate = parent / (stem + std::to_string(attempt));
    std::error_code error;
    // Returns false without an error when the folder already exists, and the loop then tries the
    // next number. The folder returned is thus one that this call has made. Numbers 0 to 100 are
    // tried before giving up.
    if (fs::create_directory(candidate, error)) return candidate;
    if (error || attempt == 100) {
      return std::unexpected("cannot make a folder beside " + text_of(destination) + ": " +
                             (error ? error.message() : "every name is taken"));
    }
  }
}

// Creates files below one root and notes for each how it came there. Relative names use '/' as in
// URLs, and a file enters the list only once it is complete.
class TreeWriter {
 public:
  explicit TreeWriter(fs::path root) : m_root(std::move(root)) {}

  std::expected<void, std::string> write(std::string_view relative, std::string_view bytes) {
    const fs::path file = prepare(relative);
    std::ofstream output(file, std::ios::binary | std::ios::trunc);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, because buffered bytes may fail to be written only at this point. A
    // file that could not be opened is caught by the same test.
    output.close();
    if (!output) return std::unexpected("cannot write " + text_of(file));
    m_files.push_back({std::string(relative), bytes.size(), "written"});
    return {};
  }

  std::expected<void, std::string> link_or_copy(std::string_view relative,
                                                const fs::path& named_source) {
    const fs::path file = prepare(relative);
    std::error_code error;
    // A hard link to a symbolic link would be that link, pointing elsewhere from inside the tree:
    // the file it leads to is linked instead.
    const fs::path source = fs::canonical(named_source, error);
    if (error) return std::unexpected(text_of(named_source) + ": " + error.message());
    const std::uintmax_t size = fs::file_size(source, error);
    if (error) return std::unexpected(text_of(source) + ": " + error.message());
    // A link shares the archive's bytes and takes no further space. Overwriting the archive in
    // place would therefore change the export too, while replacing it with a new file would not.
    fs::create_hard_link(source, file, error);
    if (!error) {
      m_files.push_back({std::string(relative), size, "linked to " + text_of(source)});
      return {};
    }
    // Another file system, or one that refuses links: a copy serves the same bytes.
    fs::copy_file(source, file, error);
    if (error) {
      return std::unexpected("cannot copy " + text_of(source) + " to " + text_of(file) + ": " +
                             error.message());
    }
    m_files.push_back({std::string(relative), size, "copied from " + text_of(source)});
    return {};
  }

  // Empties the writer, hence callable only on one that is given up, as at the end of write_tree.
  std::vector<ExportedFile> files() && { return std::move(m_files); }

 private:
  fs::path prepare(std::string_view relative) {
    const fs::path file = m_root / fs::path(relative, fs::path::generic_format);
    // The error can be ignored, since without the folder the caller's own open, link or copy fails
    // and reports it.
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    return file;
  }

  fs::path m_root;
  std::vector<ExportedFile> m_files;
};

std::expected<std::vector<ExportedFile>, std::string> write_tree(const Publication& publication,
                                                                 const fs::path& root) {
  TreeWriter tree(root);
  // The first failure stays in step, and the tests of step before the later writes skip them all,
  // so the error returned is the one that stopped the export.
  std::expected<void, std::string> step = tree.write(EXPORT_MARK_FILE, MARK_TEXT);
  if (step) step = tree.write("api/manifest", publication.manifest);
  if (step && publication.launcher_version_answer) {
    step = tree.write("api/launcher/version", *publication.launcher_version_answer);
  }
  if (step && publication.launcher_file) {
    step = tree.link_or_copy("api/download/launcher", *publication.launcher_file);
  }
  for (const auto& [id, archive] : publication.archives) {
    // The leading '/' is cut off because joining the root with an absolute path would give that
    // path alone, outside the tree.
    if (step) step = tree.link_or_copy(archive_path(id).substr(1), archive);
  }
  for (const auto& [id, index] : publication.indexes) {
    if (step) step = tree.write(index_path(id).substr(1), index);
  }
  if (!step) return std::unexpected(std::move(step.error()));
  return std::move(tree).files();
}

// Puts the finished tree at `destination`. Where the system can swap two folders in one step
// nobody ever sees the destination missing; elsewhere it is missing between two renames.
std::expected<void, std::string> put_in_place(const fs::path& staging,
                                              const fs::path& destination) {
  std::error_code error;
  // Looks at the name itself, so a dangling link counts as present and is not renamed over here.
  if (!fs::exists(fs::symlink_status(destination, error))) {
    fs::rename(staging, destination, error);
    if (error)
      return std::unexpected("cannot rename to " + text_of(destination) + ": " + error.message());
    return {};
  }
  // After the exchange the staging name stands for the old tree. Failing to delete it does not
  // fail the export, which is already in place.
  if (platform::exchange_paths(staging, destination)) {
    (void)platform::remove_tree(staging);  // now the earlier export
    return {};
  }
  // Still beside the destination, so moving the old export aside is a rename within one folder.
  const fs::path earlier = staging.string() + "-earlier";
  fs::rename(destination, earlier, error);
  if (error) {
    return std::unexpected("cannot move the earlier export " + text_of(destination) +
                           " aside: " + error.message());
  }
  fs::rename(staging, destination, error);
  if (error) {
    std::error_code ignored;
    // Puts the earlier export back, so that a failed second rename does not leave the destination
    // missing. The error reported stays that of the rename that failed.
    fs::rename(earlier, destination, ignored);
    return std::unexpected("cannot rename to " + text_of(destination) + ": " + error.message());
  }
  (void)platform::remove_tree(earlier);
  return {};
}

// The path with its links resolved as far as it exists, without a trailing separator.
std::expected<fs::path, std::string> resolved(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) return std::unexpected(text_of(path) + ": " + error.message());
  // A path such as out/ ends in an empty piece, which would match nothing in the comparison by
  // pieces.
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  return absolute;
}

// Whether `inner` is `outer` or lies below it, compared piece by piece.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  // The outer path is used up only when each of its pieces matched. /a/b/c lies within /a/b, but
  // /a/bc does not, as a comparison of plain text would have it.
  return std::ranges::mismatch(outer, inner).in1 == outer.end();
}

}  // namespace

// Both paths are resolved first, so an overlap that runs through a link is found too.
std::expected<void, std::string> refuse_overlap(const fs::path& folder,
                                                const fs::path& destination) {
  const auto published = resolved(folder);
  if (!published) return std::unexpected(published.error());
  const auto written = resolved(destination);
  if (!written) return std::unexpected(written.error());
  // Two equal paths are caught here as well, since a path lies within itself.
  if (lies_within(*published, *written)) {
    return std::unexpected(text_of(destination) + " holds the folder to publish " +
                           text_of(folder) +
                           ", which an export there would replace: choose a folder outside it");
  }
  if (lies_within(*written, *published)) {
    return std::unexpected(text_of(destination) + " lies inside the folder to publish " +
                           text_of(folder) + ": choose a folder outside it");
  }
  return {};
}

std::expected<std::vector<ExportedFile>, std::string> export_publication(
    const Publication& publication, const fs::path& given_destination) {
  // "out/" and "out/." name the folder itself: its staging folder goes beside it, not inside.
  std::error_code error;
  fs::path destination = fs::absolute(given_destination, error).lexically_normal();
  if (error) return std::unexpected(text_of(given_destination) + ": " + error.message());
  // The root has no file name either, but its parent is itself, so it reaches the test below
  // unchanged.
  if (!destination.has_filename()) destination = destination.parent_path();
  if (destination == destination.root_path()) {
    return std::unexpected("the root folder cannot hold an export");
  }
  // Refuses before anything is written, so a wrong destination costs no copying.
  if (auto refused = refuse_unless_earlier_export(destination); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  auto staging = make_staging_folder(destination);
  if (!staging) return std::unexpected(std::move(staging.error()));
  auto files = write_tree(publication, *staging);
  if (files) {
    // Checked again: another export may have finished meanwhile, or someone made the folder.
    if (auto refused = refuse_unless_earlier_export(destination); !refused) {
      files = std::unexpected(std::move(refused.error()));
    } else if (auto placed = put_in_place(*staging, destination); !placed) {
      files = std::unexpected(std::move(placed.error()));
    }
  }
  // Whichever step failed, the staging name still holds the new, unplaced tree and not the earlier
  // export.
  if (!files) (void)platform::remove_tree(*staging);
  return files;
}

}  // namespace ornaway::pack_server
