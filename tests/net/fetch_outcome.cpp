/*
 * Runs a GET with handlers that record each head and chunk in an Outcome, and stores the client's
 * result beside them once the transfer is over. What arrived before a failure therefore stays
 * readable next to the error. The other functions prepare options, test bytes and redirecting
 * routes.
 */
#include "net/fetch_outcome.h"

namespace ornaway::testing {

std::string Outcome::body() const {
  std::string all;
  for (const std::string& chunk : chunks) all += chunk;
  return all;
}

Outcome fetch(const std::string& url, net::BodyFault body_fault,
              std::function<bool(const net::ResponseHead&)> accept_head) {
  Outcome outcome;
  net::Handlers handlers{[&](const net::ResponseHead& head) {
                           outcome.heads.push_back(head);
                           return accept_head ? accept_head(head) : true;
                         },
                         [&](std::span<const char> chunk) {
                           outcome.chunks.emplace_back(chunk.begin(), chunk.end());
                           return true;
                         }};
  outcome.result = net::get(url, handlers, body_fault);
  return outcome;
}

net::Options stalling_after(std::chrono::milliseconds limit) {
  net::Options options;
  options.stall_limit = limit;
  return options;
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The values repeat only every 251 bytes, so blocks of a power-of-two size do not look alike
  // when swapped; byte 36 is 252 % 251 = 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

void add_redirect(httplib::Server& server, const std::string& from, const std::string& to,
                  int status) {
  server.Get(from, [to, status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_header("Location", to);
  });
}

}  // namespace ornaway::testing
