#pragma once

// Keeps the folder's publication up to date: it is built again, and its problems written to the
// log again, whenever one of the files it was built from changes, so that a publisher can add
// or update packs without restarting the server. Archive digests and indexes are kept while a
// file's size and modification time stay the same. Safe to use from several threads.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "catalogue.h"

namespace ornaway::pack_server {

class Publisher {
 public:
  Publisher(std::filesystem::path folder, std::string base_url, std::ostream& log);

  /// Builds the first publication; fails when the catalogue cannot be read.
  std::expected<void, std::string> start();

  /// The current publication, first built again when a file it came from has changed. When the
  /// catalogue has become unreadable, the last good publication stays.
  std::shared_ptr<const Publication> current();

 private:
  struct Stamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const Stamp&) const = default;
  };
  struct CachedDigest {
    Stamp stamp;
    FileDigest digest;
  };
  struct CachedIndex {
    Stamp stamp;
    std::string sha256;  ///< of the archive it describes
    std::expected<std::string, std::string> text;
  };

  static Stamp stamp_of(const std::filesystem::path& file);
  std::map<std::filesystem::path, Stamp> stamps_of_sources() const;
  std::expected<FileDigest, std::string> digest(const std::filesystem::path& file);
  std::expected<std::string, std::string> index(const std::filesystem::path& file,
                                                const FileDigest& digest);
  std::expected<void, std::string> rebuild();

  std::filesystem::path m_folder;
  std::string m_base_url;
  std::ostream& m_log;
  std::mutex m_mutex;
  std::shared_ptr<const Publication> m_publication;
  std::map<std::filesystem::path, Stamp> m_stamps;
  std::map<std::filesystem::path, CachedDigest> m_digests;
  std::map<std::filesystem::path, CachedIndex> m_indexes;
};

}  // namespace ornaway::pack_server
