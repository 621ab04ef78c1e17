#pragma once

// What the HTTP client's tests collect of one transfer, and the helpers they share.

#include <httplib.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "net/http_get.h"

namespace ornaway::testing {

struct Outcome {
  std::vector<net::ResponseHead> heads;
  std::vector<std::string> chunks;
  std::expected<void, net::Failure> result;

  std::string body() const;
};

/// One GET through the client, every head and chunk kept.
Outcome fetch(const std::string& url, net::BodyFault body_fault = net::BodyFault::read,
              std::function<bool(const net::ResponseHead&)> accept_head = nullptr);

/// The client's options with a shorter stall limit.
net::Options stalling_after(std::chrono::milliseconds limit);

/// `size` bytes of a fixed pattern.
std::string pattern(std::size_t size);

/// A route of `server` that redirects `from` to `to` with `status`.
void add_redirect(httplib::Server& server, const std::string& from, const std::string& to,
                  int status = 302);

}  // namespace ornaway::testing
