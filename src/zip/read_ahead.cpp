/*
 * Passes entries through a window of slots between one reader thread and the workers. The reader's
 * calls open entries in sequence order, queue the files among them as jobs and take chunks from
 * the current slot; each worker decodes one job at a time into that slot and waits when it is
 * full. m_mutex guards the jobs, the free buffers and the slot state both sides use, while the
 * sequence is touched by the reader's thread alone. Order comes from the window, whichever worker
 * finishes first.
 */
#include "zip/read_ahead.h"

#include <optional>

namespace ornaway::zip {

namespace {

constexpr std::size_t chunk_size = 256 * 1024;
// Entries open at once, the current one included, and the decoded bytes each may hold: with the
// chunks in flight, about 26 MiB at most. Enough to keep two workers busy on livery textures.
constexpr std::size_t window_size = 4;
// 24 chunks of 256 KiB let one slot queue 6 MiB.
constexpr std::size_t chunks_per_slot = 24;

}  // namespace

// One entry shared by reader and worker. heading and opened are settled before a worker can see
// the slot; chunks, failure, done, failed and dropped change under m_mutex. done may be set while
// chunks are still queued.
struct ReadAhead::Slot {
  EntryHeading heading;
  // Its worker's alone once queued; released when its stream ends, so that no more decoders
  // (an LZMA dictionary, say) are alive than there are workers.
  std::optional<Entry> entry;
  std::deque<Chunk> chunks;
  std::string failure;
  bool opened = false;
  bool done = false;
  bool failed = false;
  bool dropped = false;
};

namespace {

// Entries of an archive by their indices.
class ArchiveSelection final : public EntrySequence {
 public:
  ArchiveSelection(Archive& archive, std::vector<std::size_t> indices)
      : m_archive(archive), m_indices(std::move(indices)) {}

  std::optional<Result<Entry>> open_next() override {
    if (m_next == m_indices.size()) return std::nullopt;
    return m_archive.entry(m_indices[m_next++]);
  }

 private:
  Archive& m_archive;
  std::vector<std::size_t> m_indices;
  std::size_t m_next = 0;
};

std::vector<std::size_t> every_index(const Archive& archive) {
  std::vector<std::size_t> every(archive.entry_count());
  for (std::size_t index = 0; index < every.size(); ++index) every[index] = index;
  return every;
}

}  // namespace

ReadAhead::ReadAhead(Archive& archive, std::size_t worker_count)
    : ReadAhead(archive, worker_count, every_index(archive)) {}

ReadAhead::ReadAhead(Archive& archive, std::size_t worker_count, std::vector<std::size_t> indices)
    : m_owned_sequence(std::make_unique<ArchiveSelection>(archive, std::move(indices))),
      m_sequence(*m_owned_sequence) {
  for (std::size_t index = 0; index < worker_count; ++index) {
    m_workers.emplace_back([this] { work(); });
  }
}

ReadAhead::ReadAhead(EntrySequence& sequence, std::size_t worker_count) : m_sequence(sequence) {
  for (std::size_t index = 0; index < worker_count; ++index) {
    m_workers.emplace_back([this] { work(); });
  }
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (auto& slot : m_window) drop(*slot);
    if (m_current) drop(*m_current);
  }
  m_work_changed.notify_all();
  // A worker inside Entry::read finishes that call before it sees m_stopping.
  m_workers.clear();  // joins
}

bool ReadAhead::has_next() {
  fill_window(true);
  return !m_window.empty();
}

void ReadAhead::fill_window(bool wait_for_one) {
  while (m_window.size() < window_size && !m_sequence_ended) {
    // Only the first entry of an empty window may be waited for; the others are taken if ready.
    // The lock is not held, so workers go on meanwhile.
    if ((!wait_for_one || !m_window.empty()) && !m_sequence.ready()) return;
    auto opened = m_sequence.open_next();
    if (!opened) {
      m_sequence_ended = true;
      return;
    }
    Result<Entry>& entry = *opened;
    auto slot = std::make_shared<Slot>();
    if (entry) slot->heading = {entry->name(), entry->is_directory()};
    const std::lock_guard lock(m_mutex);
    // A failure to open takes a slot too, so that it is reported at its place in the order.
    if (!entry) {
      slot->failed = true;
      slot->failure = std::move(entry.error());
      slot->done = true;
    } else if (entry->is_directory()) {
      slot->opened = true;
      slot->done = true;
    } else {
      slot->opened = true;
      slot->entry.emplace(std::move(*entry));
      m_jobs.push_back(slot);
      m_work_changed.notify_one();
    }
    m_window.push_back(std::move(slot));
  }
}

Result<EntryHeading> ReadAhead::next() {
  if (m_current) {
    const std::lock_guard lock(m_mutex);
    drop(*m_current);
    m_current.reset();
  }
  fill_window(true);
  // The window must not be empty here: call next() only after has_next() gave true.
  m_current = std::move(m_window.front());
  m_window.pop_front();
  fill_window(false);
  // A slot that was not opened was never queued, so its failure can be read without the lock.
  if (!m_current->opened) return std::unexpected(m_current->failure);
  return m_current->heading;
}

Result<std::span<const std::byte>> ReadAhead::read() {
  std::unique_lock lock(m_mutex);
  if (m_given) m_free_buffers.push_back(std::move(m_given));
  Slot& slot = *m_current;
  m_data_changed.wait(lock, [&] { return !slot.chunks.empty() || slot.done; });
  // Chunks go before the failure: three good chunks and then a fault give three spans, then the
  // error.
  if (!slot.chunks.empty()) {
    Chunk chunk = std::move(slot.chunks.front());
    slot.chunks.pop_front();
    m_given = std::move(chunk.bytes);
    m_work_changed.notify_all();
    return std::span<const std::byte>(m_given.get(), chunk.size);
  }
  if (slot.failed) return std::unexpected(slot.failure);
  return std::span<const std::byte>();
}

std::unique_ptr<std::byte[]> ReadAhead::take_buffer() {
  if (m_free_buffers.empty()) return std::make_unique_for_overwrite<std::byte[]>(chunk_size);
  auto buffer = std::move(m_free_buffers.back());
  m_free_buffers.pop_back();
  return buffer;
}

// Leaves slot.entry alone, as a worker may be reading from it without the lock; that worker gives
// up at its next check.
void ReadAhead::drop(Slot& slot) {
  slot.dropped = true;
  for (Chunk& chunk : slot.chunks) m_free_buffers.push_back(std::move(chunk.bytes));
  slot.chunks.clear();
  m_work_changed.notify_all();
}

void ReadAhead::work() {
  while (true) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock lock(m_mutex);
      m_work_changed.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
      if (m_stopping) return;
      slot = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    decode(*slot);
  }
}

void ReadAhead::decode(Slot& slot) {
  std::unique_ptr<std::byte[]> buffer;
  while (true) {
    {
      std::unique_lock lock(m_mutex);
      // Still set only when the slot was dropped during the last read; otherwise the chunk took
      // the buffer.
      if (buffer) m_free_buffers.push_back(std::move(buffer));
      m_work_changed.wait(
          lock, [&] { return m_stopping || slot.dropped || slot.chunks.size() < chunks_per_slot; });
      if (m_stopping || slot.dropped) return;
      buffer = take_buffer();
    }
    auto count = slot.entry->read(std::span(buffer.get(), chunk_size));
    // Released before the lock is taken, so the decoder is gone by the time the reader can see
    // done.
    if (!count || *count == 0) slot.entry.reset();
    const std::lock_guard lock(m_mutex);
    if (!count || *count == 0) {
      if (!count) {
        slot.failed = true;
        slot.failure = std::move(count.error());
      }
      slot.done = true;
      m_free_buffers.push_back(std::move(buffer));
      m_data_changed.notify_all();
      return;
    }
    if (!slot.dropped) {
      slot.chunks.push_back({std::move(buffer), *count});
      m_data_changed.notify_all();
    }
  }
}

}  // namespace ornaway::zip
