#pragma once

// Cancelling an installation's download from any process: the page's own, a second window or
// ornaway-invoke. The request is a file of the launcher's own in the Liveries folder, named after
// the pack, so it reaches only that pack's installation in that folder; the installation looks
// for it while it downloads, and takes it away when it stops.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/records.h"
#include "platform/platform.h"

namespace ornaway::core {

/// How often an installation looks for a request to cancel it.
inline constexpr std::chrono::milliseconds CANCEL_POLL_INTERVAL{100};

/// The request file of pack `pack_id` in a Liveries folder.
platform::Path cancel_request_path(const platform::Path& liveries_dir, std::int64_t pack_id);

/// Asks the installation of `pack_id` into `liveries_dir` to stop its download, and waits up to
/// `patience` for it to take the request. True when it did; false when no download of that pack
/// into that folder was under way (the request is then taken back). Fails with the system's
/// text when the request cannot be made.
Result<bool> cancel_install(std::int64_t pack_id, const platform::Path& liveries_dir,
                            std::chrono::milliseconds patience = std::chrono::seconds(2));

/// Watches for a request to cancel one installation while it lives, and then sets `cancel`.
/// A request older than the watch by far (left by a process that ended before it could take it
/// back) is removed instead.
class CancelWatch {
 public:
  CancelWatch(const platform::Path& liveries_dir, std::int64_t pack_id, std::atomic<bool>& cancel);
  ~CancelWatch();
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

 private:
  platform::Path m_request;
  std::atomic<bool>& m_cancel;
  std::mutex m_mutex;
  std::condition_variable m_stop;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace ornaway::core
