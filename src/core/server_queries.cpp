/*
 * Asks the server for its manifest or its launcher version and returns the JSON answer as compact
 * text. Both public functions build the address with endpoint and pass it to get_json, which reads
 * the body into memory under a size cap and sorts each failure into a QueryFault. The caller then
 * picks its message by that fault.
 */
#include "core/server_queries.h"

#include "core/compact_json.h"
#include "net/http_get.h"
#include "platform/large_pages.h"

namespace ornaway::core {

namespace {

// From this size on, the body's buffer is worth large pages: the faults of its fresh 4 KiB pages
// took as long as reading a 30 MB catalogue.
constexpr std::size_t large_body = 8 * 1024 * 1024;

enum class QueryFault { no_response, status, body };

struct QueryFailure {
  QueryFault fault;
  std::string text;
};

// A base that ends in "//" loses both slashes, so a path that starts with '/' is joined with
// exactly one.
std::string endpoint(std::string_view base_url, std::string_view path) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + std::string(path);
}

// One GET whose whole body, on a success status, is read as JSON and written out compact.
std::expected<std::string, QueryFailure> get_json(const std::string& url,
                                                  const net::Options& options) {
  long status = 0;
  std::string body;
  bool too_long = false;
  const net::Handlers handlers{
      [&](const net::ResponseHead& head) {
        status = head.status;
        const bool success = status >= 200 && status <= 299;
        // The declared length is only a hint for reserving memory, and one above the cap is
        // ignored. An absent or wrong length does no harm, since the chunk handler counts the
        // bytes that really arrive.
        if (success && head.content_length && *head.content_length <= LONGEST_ANSWER) {
          body.reserve(*head.content_length);
          if (body.capacity() >= large_body) {
            platform::prefer_large_pages(body.data(), body.capacity());
          }
        }
        return success;
      },
      [&](std::span<const char> chunk) {
        // Written as a subtraction so that no sum can overflow; the body never exceeds the cap, so
        // the difference cannot wrap. With 31,999,990 bytes held, a chunk of 10 still fits and one
        // of 11 stops the transfer.
        if (chunk.size() > LONGEST_ANSWER - body.size()) {
          too_long = true;
          return false;
        }
        body.append(chunk.data(), chunk.size());
        return true;
      }};
  net::Options request;
  // Only the stall limit is taken from the caller; the other options keep their defaults.
  request.stall_limit = options.stall_limit;
  if (auto fetched = net::get(url, handlers, net::BodyFault::read, request); !fetched) {
    // The flag tells a stop made by the chunk handler from a failure of the transfer itself, and
    // puts the limit's own text in place of the client's.
    if (too_long) {
      return std::unexpected(QueryFailure{QueryFault::body, std::string(ANSWER_TOO_LONG_TEXT)});
    }
    const QueryFault fault = fetched.error().stage == net::FailureStage::request
                                 ? QueryFault::no_response
                                 : QueryFault::body;
    return std::unexpected(QueryFailure{fault, std::move(fetched.error().text)});
  }
  if (status < 200 || status > 299) {
    return std::unexpected(QueryFailure{QueryFault::status, net::status_text(status)});
  }
  auto value = compact_json(std::move(body));
  if (!value)
    return std::unexpected(QueryFailure{QueryFault::body, "error decoding response body"});
  return std::move(*value);
}

}  // namespace

Result<std::string> fetch_manifest(std::string_view base_url, const net::Options& options) {
  auto manifest = get_json(endpoint(base_url, "/api/manifest"), options);
  if (manifest) return std::move(*manifest);
  switch (manifest.error().fault) {
    case QueryFault::no_response:
      return std::unexpected("Serveur injoignable : " + manifest.error().text);
    case QueryFault::status:
      return std::unexpected("Le serveur a répondu " + manifest.error().text);
    case QueryFault::body:
      break;
  }
  return std::unexpected("Manifest invalide : " + manifest.error().text);
}

Result<std::string> fetch_launcher_version(std::string_view base_url, const net::Options& options) {
  auto version = get_json(endpoint(base_url, "/api/launcher/version"), options);
  if (version) return std::move(*version);
  if (version.error().fault == QueryFault::status) {
    return std::unexpected("Le serveur a répondu " + version.error().text);
  }
  return std::unexpected(std::move(version.error().text));
}

}  // namespace ornaway::core
