#include "core/temporary_archive.h"

#include <algorithm>

#include "base/ascii.h"
#include "core/random_name.h"
#include "net/validator.h"

namespace ornaway::core {

namespace {

using platform::Creation;
using platform::File;
using platform::FileKind;
using platform::Links;
using platform::Path;

// A side file longer than this is not one of ours.
constexpr std::uint64_t longest_side_file = 64 * 1024;

std::string name_prefix(std::int64_t pack_id) { return "ornaway-pack-" + std::to_string(pack_id); }

Path side_file(const Path& archive) {
  Path side = archive;
  side.replace_extension(".resume");
  return side;
}

// A file of ours at `path`, locked, and still the one that the name leads to once locked (a
// holder that has just finished removes the name before it lets go of the lock).
std::optional<File> take_existing(const Path& path) {
  auto file = File::open_private(path, Creation::existing_only);
  if (!file) return std::nullopt;
  auto locked = file->try_lock();
  if (!locked || !*locked) return std::nullopt;
  const auto held = file->identity();
  const auto named = platform::file_identity(path, Links::do_not_follow);
  if (!held || !named || *held != *named) return std::nullopt;
  return std::move(*file);
}

// Removes a file only when it is a regular file of the current user's: a link or another
// user's file planted at one of our names stays.
void remove_if_ours(const Path& path) {
  if (platform::file_kind(path, Links::do_not_follow) != FileKind::file) return;
  if (!File::open_private(path, Creation::existing_only)) return;
  (void)platform::remove_file(path);
}

std::optional<KeptPart> read_side_file(const Path& path) {
  if (platform::file_kind(path, Links::do_not_follow) != FileKind::file) return std::nullopt;
  auto file = File::open_private(path, Creation::existing_only);
  if (!file) return std::nullopt;
  const auto size = file->size();
  if (!size || *size > longest_side_file) return std::nullopt;
  std::string text(*size, '\0');
  const auto read = file->read_at(0, std::as_writable_bytes(std::span(text)));
  if (!read || *read != text.size()) return std::nullopt;
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const auto url = parsed.find("url");
  const auto validator = parsed.find("validator");
  if (url == parsed.end() || !url->is_string() || validator == parsed.end() ||
      !validator->is_string()) {
    return std::nullopt;
  }
  // One written by an older launcher may hold anything: it guards nothing then.
  std::string kept_validator = validator->get<std::string>();
  if (!net::is_range_validator(kept_validator)) kept_validator.clear();
  return KeptPart{0, url->get<std::string>(), std::move(kept_validator)};
}

// The digest of a resumable part's name "ornaway-pack-<id>-<digest>.zip" or ".resume" of `prefix`
// ("ornaway-pack-<id>-"), when the name has that form.
std::optional<std::string_view> digest_of_name(std::string_view name, std::string_view prefix,
                                               std::string_view extension) {
  if (!name.starts_with(prefix) || !name.ends_with(extension)) return std::nullopt;
  name.remove_prefix(prefix.size());
  name.remove_suffix(extension.size());
  if (!is_sha256_text(name) || ascii_lower(name) != name) return std::nullopt;
  return name;
}

}  // namespace

TemporaryArchive TemporaryArchive::take(std::int64_t pack_id, std::string_view sha256) {
  TemporaryArchive archive;
  archive.m_pack_id = pack_id;
  if (!is_sha256_text(sha256)) return archive;
  const Path path =
      platform::temporary_folder() / (name_prefix(pack_id) + "-" + ascii_lower(sha256) + ".zip");
  if (platform::file_kind(path, Links::do_not_follow) == FileKind::none) {
    archive.m_resumable = path;  // created when the answer comes
    return archive;
  }
  auto file = take_existing(path);
  if (!file) return archive;  // taken by another installation, or not a file of ours
  archive.m_resumable = path;
  archive.m_path = path;
  archive.m_file = std::move(*file);
  const auto size = archive.m_file->size();
  auto kept = read_side_file(side_file(path));
  if (size && *size > 0 && kept) {
    kept->size = *size;
    archive.m_kept = std::move(kept);
  }
  return archive;
}

TemporaryArchive::TemporaryArchive(TemporaryArchive&& other) noexcept
    : m_pack_id(other.m_pack_id),
      m_resumable(std::move(other.m_resumable)),
      m_path(std::move(other.m_path)),
      m_file(std::move(other.m_file)),
      m_one_time(std::exchange(other.m_one_time, false)),
      m_kept(std::move(other.m_kept)) {
  other.m_file.reset();
}

TemporaryArchive::~TemporaryArchive() {
  if (m_one_time && m_file) remove();
}

Result<void> TemporaryArchive::start_empty() {
  m_kept.reset();
  if (m_file && !m_one_time && m_path == m_resumable) {
    forget_source();
    if (auto emptied = m_file->resize(0); !emptied)
      return std::unexpected("Fichier temporaire : " + emptied.error());
    if (auto moved = m_file->seek(0); !moved)
      return std::unexpected("Fichier temporaire : " + moved.error());
    return {};
  }
  if (m_file) {  // a one-time file from an earlier answer
    remove();
  }
  if (m_resumable) {
    if (auto created = File::open_private(*m_resumable, Creation::new_only)) {
      auto locked = created->try_lock();
      if (locked && *locked) {
        m_path = *m_resumable;
        m_file = std::move(*created);
        return {};
      }
      // Another installation opened the new file before it could be locked: it is theirs.
    }
    m_resumable.reset();
  }
  std::string failure;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const Path path =
        platform::temporary_folder() / (name_prefix(m_pack_id) + "-" + random_name() + ".zip");
    auto created = File::open_private(path, Creation::new_only);
    if (created) {
      m_path = path;
      m_file = std::move(*created);
      m_one_time = true;
      return {};
    }
    failure = created.error();
    if (platform::file_kind(path, Links::do_not_follow) == FileKind::none) break;  // not a clash
  }
  return std::unexpected("Fichier temporaire : " + failure);
}

void TemporaryArchive::remember_source(const std::string& url, const std::string& given) {
  if (m_one_time || !m_file) {
    forget_source();
    return;
  }
  const std::string validator = net::is_range_validator(given) ? given : std::string();
  const Path side = side_file(m_path);
  // Whatever else stands at the side file's name (a link, another user's file) stays as it is.
  if (platform::file_kind(side, Links::do_not_follow) != FileKind::none &&
      !File::open_private(side, Creation::existing_only)) {
    return;
  }
  // Written whole under a new name, then renamed over the side file: a reader never sees half
  // of it, and a link standing at its name is replaced, never followed.
  const Path draft = side.string() + "-" + random_name();
  auto file = File::open_private(draft, Creation::new_only);
  if (!file) {
    forget_source();
    return;
  }
  const std::string text = nlohmann::json{{"url", url}, {"validator", validator}}.dump();
  const bool written =
      file->write_all(std::as_bytes(std::span(text))).has_value() && file->close().has_value();
  if (!written || !platform::rename_replacing(draft, side)) {
    (void)platform::remove_file(draft);
    forget_source();
  }
}

void TemporaryArchive::forget_source() {
  if (!m_path.empty() && !m_one_time) remove_if_ours(side_file(m_path));
}

void TemporaryArchive::remove_other_parts(std::int64_t pack_id, std::string_view sha256) {
  const Path folder = platform::temporary_folder();
  const auto entries = platform::list_directory(folder);
  if (!entries) return;
  const std::string prefix = name_prefix(pack_id) + "-";
  const std::string kept = ascii_lower(sha256);
  for (const platform::DirectoryEntry& entry : *entries) {
    if (const auto digest = digest_of_name(entry.name, prefix, ".zip"); digest && *digest != kept) {
      // Held for as long as it is removed: an installation of that version may have it.
      if (auto part = take_existing(entry.path)) {
        remove_if_ours(side_file(entry.path));
        (void)platform::remove_file(entry.path);
      }
    }
  }
  // Side files whose part is gone.
  for (const platform::DirectoryEntry& entry : *entries) {
    const auto digest = digest_of_name(entry.name, prefix, ".resume");
    if (!digest || *digest == kept) continue;
    Path part = entry.path;
    part.replace_extension(".zip");
    if (platform::file_kind(part, Links::do_not_follow) == FileKind::none)
      remove_if_ours(entry.path);
  }
}

void TemporaryArchive::remove() {
  if (!m_file) return;
  forget_source();
  (void)platform::remove_file(m_path);
  m_file.reset();  // lets go of the lock only once the name is gone
  m_kept.reset();
}

}  // namespace ornaway::core
