#pragma once

// Decodes the entries of an archive ahead of their reader, on a few worker threads, and hands
// their bytes out in archive order. Memory is bounded by the number of entries decoded ahead and
// the bytes queued for each, whatever the archive's size.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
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

/// One reader, on one thread, walks the entries in order; the workers only decode. The archive
/// must outlive this object, whose destructor stops and joins the workers.
class ReadAhead {
 public:
  /// Every entry of `archive`, in order.
  ReadAhead(Archive& archive, std::size_t worker_count);
  /// The entries of `archive` at `indices` (each less than its entry count), in that order.
  ReadAhead(Archive& archive, std::size_t worker_count, std::vector<std::size_t> indices);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  /// Whether `next()` has another entry to give.
  bool has_next() const;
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

  void fill_window();
  void work();
  void decode(Slot& slot);
  std::unique_ptr<std::byte[]> take_buffer();  // with m_mutex held
  void drop(Slot& slot);                       // with m_mutex held

  Archive& m_archive;
  std::vector<std::size_t> m_indices;
  std::size_t m_next_index = 0;                // into m_indices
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
