/*
 * Hands out the publication as a shared, read-only snapshot and renews it on demand: no thread
 * watches the folder, but each call of current() compares the sources' stamps with those kept from
 * the last build. A rebuild passes digest() and index() to build_publication as callbacks, and
 * these answer from their caches where a file's stamp still matches. One mutex, taken in start()
 * and current(), guards all of this, so the private methods must not lock it again.
 */
#include "publisher.h"

#include "pack_index_builder.h"

namespace ornaway::pack_server {

namespace fs = std::filesystem;

Publisher::Publisher(fs::path folder, std::string base_url, std::ostream& log)
    : m_folder(std::move(folder)), m_base_url(std::move(base_url)), m_log(log) {}

std::expected<void, std::string> Publisher::start() {
  const std::lock_guard lock(m_mutex);
  return rebuild();
}

// The caller's pointer keeps its publication alive when a later call replaces it. It is null if no
// build has succeeded yet.
std::shared_ptr<const Publication> Publisher::current() {
  const std::lock_guard lock(m_mutex);
  if (stamps_of_sources() != m_stamps) {
    if (auto rebuilt = rebuild(); !rebuilt) {
      m_log << "ornaway-pack-server: " << rebuilt.error() << "; the last publication stays\n";
    }
    m_log.flush();
  }
  return m_publication;
}

Publisher::Stamp Publisher::stamp_of(const fs::path& file) {
  std::error_code error;
  const auto status = fs::status(file, error);
  // A missing file gets the default stamp, so its disappearance or return counts as a change.
  if (error || !fs::is_regular_file(status)) return {};
  Stamp stamp{true, fs::file_size(file, error), fs::last_write_time(file, error)};
  return error ? Stamp{} : stamp;
}

std::map<fs::path, Publisher::Stamp> Publisher::stamps_of_sources() const {
  std::map<fs::path, Stamp> stamps;
  stamps[m_folder / CATALOGUE_FILE] = stamp_of(m_folder / CATALOGUE_FILE);
  if (m_publication) {
    for (const fs::path& source : m_publication->sources) stamps[source] = stamp_of(source);
  }
  return stamps;
}

std::expected<FileDigest, std::string> Publisher::digest(const fs::path& file) {
  // Taken before the file is read: if the file changes meanwhile, the cached stamp is already out
  // of date and the next lookup computes the digest again.
  const Stamp stamp = stamp_of(file);
  if (const auto cached = m_digests.find(file);
      cached != m_digests.end() && cached->second.stamp == stamp) {
    return cached->second.digest;
  }
  auto computed = digest_file(file);
  if (computed) m_digests[file] = {stamp, *computed};
  return computed;
}

std::expected<std::string, std::string> Publisher::index(const fs::path& file,
                                                         const FileDigest& digest) {
  const Stamp stamp = stamp_of(file);
  if (const auto cached = m_indexes.find(file); cached != m_indexes.end() &&
                                                cached->second.stamp == stamp &&
                                                cached->second.sha256 == digest.sha256) {
    return cached->second.text;
  }
  auto built = pack_index_text(file, digest);
  // Failures are kept too, unlike in digest(), so an archive that cannot be indexed is not decoded
  // again at each rebuild.
  m_indexes[file] = {stamp, digest.sha256, built};
  return built;
}

std::expected<void, std::string> Publisher::rebuild() {
  auto publication = build_publication(
      m_folder, m_base_url, [this](const fs::path& file) { return digest(file); },
      [this](const fs::path& file, const FileDigest& digest) { return index(file, digest); });
  if (!publication) {
    // Remember what was seen, so that the same broken catalogue is reported once.
    m_stamps = stamps_of_sources();
    return std::unexpected(std::move(publication.error()));
  }
  for (const std::string& problem : publication->problems) {
    m_log << "ornaway-pack-server: " << problem << '\n';
  }
  m_log << "ornaway-pack-server: " << publication->archives.size() << " pack(s) published\n";
  m_log.flush();
  m_publication = std::make_shared<const Publication>(std::move(*publication));
  // Must follow the assignment above, since the list of files to stamp comes from m_publication.
  m_stamps = stamps_of_sources();
  return {};
}

}  // namespace ornaway::pack_server
