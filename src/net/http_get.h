#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ornaway::net {

/// A transfer that receives fewer than STALL_BYTES in STALL_LIMIT ends, whatever it is waiting
/// for: the connection, the answer's head or the next piece of its body.
inline constexpr std::chrono::seconds STALL_LIMIT{60};
inline constexpr std::uint64_t STALL_BYTES = 1024;

// The response line and headers of the final response, after redirects.
struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string etag;           // empty when absent
  std::string last_modified;  // empty when absent
  std::string content_range;  // empty when absent
};

// "<code> <reason phrase>", or "<code> <unknown status code>".
std::string status_text(long status);

enum class FailureStage {
  request,    // no response was obtained
  body,       // the body broke off
  stopped,    // a callback asked to stop
  cancelled,  // Options::cancel was set
};

struct Failure {
  FailureStage stage;
  // The client's phrase: "builder error", "error sending request" or "error following redirect"
  // followed by " for url (<address, without password>)" where there is one; a body failure's
  // phrase ("request or response body error" or "error decoding response body") stands alone.
  // A stalled transfer adds ": operation timed out" to the phrase of its stage.
  std::string text;
};

// How a body that breaks off is described: a whole-body read and a streamed download name
// the same fault with different phrases.
enum class BodyFault { read, decode };

struct Handlers {
  // Called once with the final response's head (after redirects and interim responses), before
  // its first chunk. Returning false ends the request without reading the body and `get`
  // succeeds, even when the body would have broken off.
  std::function<bool(const ResponseHead&)> on_head;
  // Called for every body chunk in order. Returning false stops the transfer: `get` fails
  // with FailureStage::stopped and an empty text.
  std::function<bool(std::span<const char>)> on_chunk;
};

struct Options {
  /// How long a transfer may go on receiving fewer than STALL_BYTES before it ends.
  std::chrono::milliseconds stall_limit = STALL_LIMIT;
  /// Asks for the body from this offset on ("Range: bytes=N-").
  std::optional<std::uint64_t> range_from;
  /// With `range_from`, asks for the bytes up to this offset only, this one included
  /// ("Range: bytes=N-M"); one range, never several, so that no answer is multipart.
  std::optional<std::uint64_t> range_last;
  /// Sent as If-Range with the range: the server answers the whole body when its file no longer
  /// has this validator (a strong entity tag, or an HTTP date). Anything else is never sent
  /// (net/validator.h): it would carry the server's text into a header of the request.
  std::string if_range;
  /// Set from any thread to end the transfer: `get` then fails with FailureStage::cancelled,
  /// within a tenth of a second with libcurl whatever the server does; with WinHTTP once the
  /// server's next piece arrives, or at the stall limit from a silent server.
  const std::atomic<bool>* cancel = nullptr;
};

/// Makes requests one after another, keeping what it connected to between them, so that a
/// server that keeps a connection open answers them all on it (libcurl's connection cache of one
/// handle; one WinHTTP session). Each request is what `get` makes; nothing is added to it for
/// coming after another. One thread at a time.
class Client {
 public:
  Client();
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  // One GET: redirects followed (limit 10), the system's proxy settings, certificates verified,
  // nothing added to the request but the range that `options` asks for. The transfer ends when
  // it stalls (see STALL_LIMIT). A callback that throws stops the transfer with
  // FailureStage::stopped and the exception's text; no exception leaves `get`.
  std::expected<void, Failure> get(const std::string& url, const Handlers& handlers,
                                   BodyFault body_fault = BodyFault::read,
                                   const Options& options = {});

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// One GET with a fresh client (see Client::get).
std::expected<void, Failure> get(const std::string& url, const Handlers& handlers,
                                 BodyFault body_fault = BodyFault::read,
                                 const Options& options = {});

}  // namespace ornaway::net
