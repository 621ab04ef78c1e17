#pragma once

// Decodes the entries of an archive ahead of their reader, on a few worker threads, and hands
// their bytes out in archive order. Memory is bounded by the number of entries decoded ahead and
// the bytes queued for each, whatever the archive's size.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "zip/archive.h"
#include "zip/result.h"

namespace ornaway::zip {

/// What the reader learns of an entry before reading its bytes.
struct EntryHeading {
  std::string name;  ///< UTF-8, separators as stored
  bool is_directory = false;
};

/// The entries that a ReadAhead decodes, opened one after the other on its reader's thread.
class EntrySequence {
 public:
  virtual ~EntrySequence() = default;
  /// The next entry, or its failure to open; nothing once every entry was given.
  virtual std::optional<Result<Entry>> open_next() = 0;
  /// Whether `open_next` can answer without waiting for bytes still to come. Beyond the entry
  /// being read, only entries that are ready are opened ahead.
  virtual bool ready() const { return true; }
};

/// One reader, on one thread, walks the entries in order; the workers only decode. The archive
/// (or what the sequence reads) must outlive this object, whose destructor stops and joins the
/// workers.
class ReadAhead {
 public:
  /// Every entry of `archive`, in order.
  ReadAhead(Archive& archive, std::size_t worker_count);
  /// The entries of `archive` at `indices` (each less than its entry count), in that order.
  ReadAhead(Archive& archive, std::size_t worker_count, std::vector<std::size_t> indices);
  /// The entries that `sequence` opens, in that order.
  ReadAhead(EntrySequence& sequence, std::size_t worker_count);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  /// Whether `next()` has another entry to give; may wait for the sequence to open it.
  bool has_next();
  /// Moves to the next entry in archive order, dropping what is left of the current one; fails
  /// with the reader's text when the entry cannot be opened.
  Result<EntryHeading> next();
  /// The next decoded bytes of the current file entry, valid until the next call; empty once
  /// every byte was given and its CRC-32 matched. Fails as `Entry::read` does, after the bytes
  /// that came before the fault.
  Result<std::span<const std::byte>> read();

 private:
  struct Chunk {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0;
  };
  struct Slot;

  // Opens entries ahead, the first one even if it has to wait when `wait_for_one`.
  void fill_window(bool wait_for_one);
  void work();
  void decode(Slot& slot);
  std::unique_ptr<std::byte[]> take_buffer();  // with m_mutex held
  void drop(Slot& slot);                       // with m_mutex held

  std::unique_ptr<EntrySequence> m_owned_sequence;
  EntrySequence& m_sequence;
  bool m_sequence_ended = false;
  std::deque<std::shared_ptr<Slot>> m_window;  // the current entry first, then those ahead
  std::shared_ptr<Slot> m_current;
  std::unique_ptr<std::byte[]> m_given;  // the buffer behind what `read()` gave last

  mutable std::mutex m_mutex;
  std::condition_variable m_work_changed;  // a job, room in a slot, or the stop
  std::condition_variable m_data_changed;  // a chunk, an entry's end or failure
  std::deque<std::shared_ptr<Slot>> m_jobs;
  std::vector<std::unique_ptr<std::byte[]>> m_free_buffers;
  bool m_stopping = false;
  std::vector<std::jthread> m_workers;
};

}  // namespace ornaway::zip
