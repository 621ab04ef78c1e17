#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace ornaway::net {

// The response line and headers of the final response, after redirects.
struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

// "<code> <reason phrase>", or "<code> <unknown status code>".
std::string status_text(long status);

enum class FailureStage {
  request,  // no response was obtained
  body,     // the body broke off
  stopped,  // a callback asked to stop
};

struct Failure {
  FailureStage stage;
  // The client's phrase: "builder error", "error sending request" or "error following redirect"
  // followed by " for url (<address, without password>)" where there is one; a body failure's
  // phrase ("request or response body error" or "error decoding response body") stands alone.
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

// One GET with a fresh client: redirects followed (limit 10), the system's proxy settings,
// certificates verified, no time limit, nothing added to the request.
std::expected<void, Failure> get(const std::string& url, const Handlers& handlers,
                                 BodyFault body_fault = BodyFault::read);

}  // namespace ornaway::net
