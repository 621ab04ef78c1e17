#pragma once

// An HTTP server on 127.0.0.1 for the installation tests, serving archives from memory:
//   /packs/<name>     with Content-Length
//   /unsized/<name>   chunked, without Content-Length
//   /cut/<name>       declares the whole length, sends half, then closes the connection
//   /resumable/<name> with Content-Length and an ETag; answers a Range with 206 and the rest,
//                     unless an If-Range names another ETag; may be told to break off once, or
//                     to slow down to a drip once
// and 404 Not Found for anything else.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/local_http_server.h"

namespace ornaway::testing {

class PackServer {
 public:
  PackServer();

  /// Publishes `bytes` under `name`.
  void publish(const std::string& name, std::string bytes);
  /// The server's address followed by `path`.
  std::string url(const std::string& path) const { return m_server.base_url() + path; }
  /// Requests received so far.
  int requests() const { return m_requests.load(); }

  /// The ETag that /resumable/ gives every archive (a new one stands for a changed file).
  void set_entity_tag(std::string tag);
  /// Once /resumable/ has sent `more_bytes` more body bytes, its ETag becomes `tag`: the file
  /// changed on the server while a client was fetching it.
  void change_entity_tag_after(std::size_t more_bytes, std::string tag);
  /// Makes /resumable/ answer every Range with the whole file, as a server without ranges does.
  void ignore_ranges() { m_ignore_ranges = true; }
  /// The next answer of /resumable/ breaks off after its body's first `bytes` bytes.
  void break_off_after(std::size_t bytes) { m_break_after = static_cast<long long>(bytes); }
  /// The next answer of /resumable/ sends its body's first `bytes` bytes, then one byte every
  /// 40 ms (25 a second, above no stall limit but far from an end) for as long as it is read.
  void drip_after(std::size_t bytes) { m_drip_after = static_cast<long long>(bytes); }
  /// The If-Range of each request of /resumable/ so far, in order ("" when it had none), and
  /// whether any request carried a header named X-Injected.
  std::vector<std::string> if_ranges() const;
  bool saw_injected_header() const { return m_injected.load(); }
  /// Body bytes that /resumable/ has sent so far.
  std::size_t bytes_sent() const { return m_bytes_sent.load(); }

 private:
  void add_routes(httplib::Server& server);
  std::string archive(const std::string& name);
  void retag_at(std::size_t bytes_sent);

  std::atomic<int> m_requests{0};
  std::atomic<bool> m_ignore_ranges{false};
  std::atomic<long long> m_break_after{-1};
  std::atomic<long long> m_drip_after{-1};
  std::atomic<std::size_t> m_bytes_sent{0};
  std::atomic<bool> m_injected{false};
  std::vector<std::string> m_if_ranges;
  std::string m_entity_tag = "\"1\"";
  std::optional<std::pair<std::size_t, std::string>> m_retag;  // at this count of bytes sent
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_archives;
  LocalHttpServer m_server;  // last: it serves from the members above until it goes
};

}  // namespace ornaway::testing
