#include "core/install_cancel.h"

#include <filesystem>
#include <system_error>

namespace ornaway::core {

namespace {

using platform::FileKind;
using platform::Links;
using platform::Path;

// A request this old was never taken back by its maker: it cancels nothing.
constexpr std::chrono::seconds stale_request_age{30};

bool request_stands(const Path& request) {
  return platform::file_kind(request, Links::do_not_follow) == FileKind::file;
}

// Whether this call removed the request: of the installation taking it and the canceller taking
// it back, exactly one succeeds.
bool take(const Path& request) { return request_stands(request) && platform::remove_file(request); }

bool is_stale(const Path& request) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(request, error);
  return !error && std::filesystem::file_time_type::clock::now() - written > stale_request_age;
}

}  // namespace

Path cancel_request_path(const Path& liveries_dir, std::int64_t pack_id) {
  return liveries_dir / (".ornaway.cancel-" + std::to_string(pack_id));
}

Result<bool> cancel_install(std::int64_t pack_id, const Path& liveries_dir,
                            std::chrono::milliseconds patience) {
  // Without the folder no installation can be under way in it.
  if (platform::file_kind(liveries_dir, Links::follow) != FileKind::directory) return false;
  const Path request = cancel_request_path(liveries_dir, pack_id);
  if (!request_stands(request)) {
    // Closed at once: an open handle would keep the installation from removing it on Windows.
    if (auto made = platform::File::create_new(request); !made && !request_stands(request)) {
      return std::unexpected("Annulation impossible : " + made.error());
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!request_stands(request)) return true;
    std::this_thread::sleep_for(CANCEL_POLL_INTERVAL / 2);
  }
  return !take(request);
}

CancelWatch::CancelWatch(const Path& liveries_dir, std::int64_t pack_id, std::atomic<bool>& cancel)
    : m_request(cancel_request_path(liveries_dir, pack_id)), m_cancel(cancel) {
  if (request_stands(m_request) && is_stale(m_request)) (void)platform::remove_file(m_request);
  try {
    m_thread = std::thread([this] {
      std::unique_lock lock(m_mutex);
      while (!m_stop.wait_for(lock, CANCEL_POLL_INTERVAL, [this] { return m_stopping; })) {
        if (take(m_request)) {
          m_cancel.store(true);
          return;
        }
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: this installation cannot be cancelled, and runs on.
  }
}

CancelWatch::~CancelWatch() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_stop.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace ornaway::core
