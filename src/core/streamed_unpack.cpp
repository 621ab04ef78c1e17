#include "core/streamed_unpack.h"

#include "zip/local_entries.h"
#include "zip/read_ahead.h"

namespace ornaway::core {

namespace {

bool same_entry(const zip::EntryRecord& local, const zip::EntryRecord& central) {
  return local.name == central.name && local.method == central.method &&
         local.crc32 == central.crc32 && local.compressed_size == central.compressed_size &&
         local.uncompressed_size == central.uncompressed_size &&
         local.local_header_offset == central.local_header_offset;
}

}  // namespace

StreamedUnpack::~StreamedUnpack() { abandon(); }

void StreamedUnpack::arrived(TemporaryArchive& archive, std::uint64_t bytes_in_file) {
  if (m_broken) return;
  if (m_source) {
    if (bytes_in_file < m_last) {
      m_broken = true;
      m_restarted = true;
      stop();
      return;
    }
    m_last = bytes_in_file;
    m_source->arrived(bytes_in_file);
    return;
  }
  // A handle of its own, which must be the download's file.
  auto file = platform::File::open_for_reading(archive.path());
  const auto identity = file ? file->identity() : Result<platform::FileIdentity>();
  const auto expected = archive.file().identity();
  if (!file || !identity || !expected || *identity != *expected) {
    m_broken = true;
    return;
  }
  m_last = bytes_in_file;
  m_source = std::make_unique<ArrivingArchive>(std::move(*file), bytes_in_file);
  m_thread = std::jthread([this] { run(); });
}

void StreamedUnpack::run() {
  zip::LocalEntries local(*m_source, [this] { return m_source->arrived_bytes(); });
  zip::ReadAhead entries(local, DECODING_WORKERS);
  EntryWriter writer(m_target);
  while (entries.has_next()) {
    auto heading = entries.next();
    if (!heading) return;
    {
      const std::lock_guard lock(m_mutex);
      m_started.push_back(local.opened().at(m_started.size()));
    }
    // Any failure ends the walk; unpacking from the whole file then meets it again, in order,
    // and reports it (or, for a download that failed, nothing of this counts).
    if (!writer.write(*heading, entries)) return;
    const std::lock_guard lock(m_mutex);
    ++m_written;
  }
}

void StreamedUnpack::stop() {
  if (m_source) m_source->abandon();
  if (m_thread.joinable()) m_thread.join();
  m_source.reset();  // the file's handle goes: on Windows it would keep the file from going
}

void StreamedUnpack::abandon() {
  m_broken = true;
  stop();
}

std::optional<std::size_t> StreamedUnpack::finish(const zip::Archive& archive) {
  if (m_source) {
    m_source->end();
    if (m_thread.joinable()) m_thread.join();
    m_source.reset();
  }
  const std::lock_guard lock(m_mutex);
  if (m_started.empty()) return 0;
  if (m_restarted || m_started.size() > archive.entry_count()) return std::nullopt;
  for (std::size_t index = 0; index < m_started.size(); ++index) {
    if (!same_entry(m_started[index], archive.record(index))) return std::nullopt;
  }
  return m_written;
}

}  // namespace ornaway::core
