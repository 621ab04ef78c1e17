#include <windows.h>
// windows.h first: winhttp.h uses its types.
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/utf16.h"
#include "net/exception_text.h"
#include "net/http_get.h"
#include "net/request_url.h"
#include "net/validator.h"

namespace ornaway::net {

namespace {

using Clock = std::chrono::steady_clock;

// `get` compares this with a counter that starts at 0, so ten redirects are followed and an
// eleventh fails.
constexpr int MAX_REDIRECTS = 10;
// Upper bound of one read, and so of the span that one on_chunk call receives.
constexpr DWORD CHUNK_SIZE = 256 * 1024;

struct CloseInternetHandle {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, CloseInternetHandle>;

// The address passes through shown_url here, so callers hand over the real one, password included.
std::unexpected<Failure> request_failure(std::string_view phrase, const std::string& url,
                                         bool stalled = false) {
  return std::unexpected(
      Failure{FailureStage::request, std::string(phrase) + " for url (" + shown_url(url) + ")" +
                                         (stalled ? ": operation timed out" : "")});
}

// One response header as text, empty when absent.
std::string header(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return utf8_from_wide(value);
}

ResponseHead response_head(HINTERNET request) {
  ResponseHead head;
  DWORD status = 0;
  DWORD size = sizeof status;
  // WINHTTP_QUERY_FLAG_NUMBER writes the status as a DWORD, so no text needs parsing; if the query
  // fails, the status stays 0.
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  head.status = static_cast<long>(status);
  const std::string length = header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so std::stoull cannot
  // throw on what passes here. Any other text leaves content_length empty, and `get` then skips
  // its check for a short body.
  if (!length.empty() && length.size() <= 19 &&
      std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    head.content_length = std::stoull(length);
  }
  head.etag = header(request, WINHTTP_QUERY_ETAG);
  head.last_modified = header(request, WINHTTP_QUERY_LAST_MODIFIED);
  head.content_range = header(request, WINHTTP_QUERY_CONTENT_RANGE);
  return head;
}

// Where a Location sends the request that received it, before request_url checks it.
std::string resolve_location(const std::string& base, const std::string& location) {
  // `base` must be an address that request_url wrote out, so "://" is present. The result may
  // still hold dot segments; the caller passes it through request_url.
  const auto scheme_end = base.find("://");
  const auto authority_end = base.find_first_of("/?#", scheme_end + 3);
  const std::string origin = base.substr(0, authority_end);
  const auto colon = location.find(':');
  if (colon != std::string::npos && location.find_first_of("/?#") > colon) return location;
  if (location.starts_with("//")) return base.substr(0, scheme_end + 1) + location;
  if (location.starts_with("/")) return origin + location;
  std::string path = authority_end == std::string::npos ? "/" : base.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));
  if (location.starts_with("?")) return origin + path + location;
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// The stall rule: the clock restarts each time STALL_BYTES more have arrived.
struct StallWatch {
  std::chrono::milliseconds limit;
  std::uint64_t received = 0;
  // Value of `received` when the clock last restarted. `received` itself is never reset, because
  // `get` also compares it with the announced length.
  std::uint64_t received_at_mark = 0;
  Clock::time_point mark = Clock::now();

  void count(std::uint64_t bytes) {
    received += bytes;
    // Small pieces add up: after 600 bytes the mark stays, after 600 more the total of 1200 moves
    // it to now, and the next 1024 are counted from 1200.
    if (received - received_at_mark >= STALL_BYTES) {
      received_at_mark = received;
      mark = Clock::now();
    }
  }
  bool stalled() const { return Clock::now() - mark >= limit; }
};

// The system's proxy for one request when the session could not be opened with the automatic
// proxy (Windows before 8.1): the user's configured proxy, as Internet Options set it.
void apply_user_proxy(HINTERNET request) {
  // WinHTTP allocates the three strings and the caller must release them with GlobalFree, after
  // the option that reads them has been set. Without a named proxy the request keeps the session's
  // direct access.
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return;
  if (config.lpszProxy) {
    WINHTTP_PROXY_INFO proxy{};
    proxy.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy.lpszProxy = config.lpszProxy;
    proxy.lpszProxyBypass = config.lpszProxyBypass;
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
  }
  GlobalFree(config.lpszProxy);
  GlobalFree(config.lpszProxyBypass);
  GlobalFree(config.lpszAutoConfigUrl);
}

struct Session {
  Handle handle;
  // Tells `exchange` whether each request still needs apply_user_proxy.
  bool automatic_proxy = false;
};

std::optional<Session> open_session() {
  Session session;
  // No agent name: nothing is added to the request but what the caller asks for.
  session.handle.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  session.automatic_proxy = session.handle != nullptr;
  if (!session.handle) {
    session.handle.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session.handle) return std::nullopt;
  return session;
}

// One request and its response head, without following a redirect.
struct Exchange {
  // Declared before `request` so that destruction, which runs in reverse order, closes the request
  // before its connection.
  Handle connection;
  Handle request;
  // 0 once the response head has arrived; otherwise the code of the WinHTTP call that failed.
  DWORD error = 0;
};

Exchange exchange(const Session& session, const std::string& url, const std::wstring& headers,
                  std::chrono::milliseconds stall_limit) {
  Exchange result;
  const std::wstring wide_url = wide_from_utf8(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) {
    result.error = GetLastError();
    return result;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment is the client's alone.
  target = target.substr(0, target.find(L'#'));
  if (target.empty()) target = L"/";

  result.connection.reset(WinHttpConnect(session.handle.get(), host.c_str(), parts.nPort, 0));
  if (!result.connection) {
    result.error = GetLastError();
    return result;
  }
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  // WINHTTP_FLAG_ESCAPE_DISABLE: request_url has already written the address out.
  result.request.reset(WinHttpOpenRequest(result.connection.get(), L"GET", target.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          secure | WINHTTP_FLAG_ESCAPE_DISABLE));
  if (!result.request) {
    result.error = GetLastError();
    return result;
  }
  HINTERNET request = result.request.get();
  // Each request of a session may have a limit of its own: they are set on the request.
  const int limit = static_cast<int>(
      std::clamp<std::int64_t>(stall_limit.count(), 1, std::numeric_limits<int>::max()));
  WinHttpSetTimeouts(request, limit, limit, limit, limit);
  // Redirects are followed here, so that their count, their schemes and the texts of their
  // failures are the same as on other systems.
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  if (!session.automatic_proxy) apply_user_proxy(request);
  const BOOL sent =
      WinHttpSendRequest(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                         static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  if (!sent || !WinHttpReceiveResponse(request, nullptr)) result.error = GetLastError();
  return result;
}

// 304 says that a cached copy is still good and names no new place to go, so it counts as a final
// answer.
bool is_redirect(long status) { return status >= 300 && status < 400 && status != 304; }

}  // namespace

// The session stays between requests: WinHTTP keeps its connections open for the next request
// to the same server.
struct Client::State {
  std::optional<Session> session;
};

Client::Client() : m_state(std::make_unique<State>()) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

std::expected<void, Failure> get(const std::string& url, const Handlers& handlers,
                                 BodyFault body_fault, const Options& options) {
  return Client().get(url, handlers, body_fault, options);
}

std::expected<void, Failure> Client::get(const std::string& url, const Handlers& handlers,
                                         BodyFault body_fault, const Options& options) {
  auto address = request_url(url);
  if (!address) return std::unexpected(Failure{FailureStage::request, std::move(address.error())});
  if (!m_state->session) m_state->session = open_session();
  if (!m_state->session) return request_failure("error sending request", *address);
  const Session* session = &*m_state->session;

  std::wstring headers;
  if (options.range_from) {
    headers = L"Range: bytes=" + std::to_wstring(*options.range_from) + L"-";
    if (options.range_last) headers += std::to_wstring(*options.range_last);
    headers += L"\r\n";
    if (is_range_validator(options.if_range))
      headers += L"If-Range: " + wide_from_utf8(options.if_range) + L"\r\n";
  }

  std::string current = *address;
  Exchange response;
  ResponseHead head;
  // WinHTTP's synchronous calls cannot be interrupted safely from another thread: a cancel is
  // seen between them, so at the latest when the server's next piece arrives.
  const auto cancelled = [&] { return options.cancel && options.cancel->load(); };
  const auto cancel_failure = [] {
    return std::unexpected(Failure{FailureStage::cancelled, "cancelled"});
  };
  for (int redirects = 0;; ++redirects) {
    if (cancelled()) return cancel_failure();
    response = exchange(*session, current, headers, options.stall_limit);
    if (cancelled()) return cancel_failure();
    if (response.error != 0) {
      return request_failure("error sending request", current,
                             response.error == ERROR_WINHTTP_TIMEOUT);
    }
    head = response_head(response.request.get());
    if (!is_redirect(head.status)) break;
    const std::string location = header(response.request.get(), WINHTTP_QUERY_LOCATION);
    if (location.empty()) break;
    if (redirects == MAX_REDIRECTS) return request_failure("error following redirect", current);
    auto next = request_url(resolve_location(current, location));
    if (!next) return request_failure("error following redirect", current);
    current = std::move(*next);
  }

  try {
    if (handlers.on_head && !handlers.on_head(head)) return {};
  } catch (...) {
    return std::unexpected(
        Failure{FailureStage::stopped, exception_text(std::current_exception())});
  }

  StallWatch watch{options.stall_limit};
  std::vector<char> buffer(CHUNK_SIZE);
  const auto body_failure = [&](bool stalled) {
    return std::unexpected(
        Failure{FailureStage::body,
                std::string(body_fault == BodyFault::read ? "request or response body error"
                                                          : "error decoding response body") +
                    (stalled ? ": operation timed out" : "")});
  };
  for (;;) {
    if (cancelled()) return cancel_failure();
    // What has arrived is waited for, then read: a read for a whole buffer waits until it is full,
    // which would hold the stall rule and a cancel for as long as a trickling body takes.
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(response.request.get(), &available)) {
      return body_failure(GetLastError() == ERROR_WINHTTP_TIMEOUT || watch.stalled());
    }
    if (cancelled()) return cancel_failure();
    if (available == 0) break;
    DWORD read = 0;
    if (!WinHttpReadData(response.request.get(), buffer.data(), std::min(available, CHUNK_SIZE),
                         &read)) {
      return body_failure(GetLastError() == ERROR_WINHTTP_TIMEOUT || watch.stalled());
    }
    if (read == 0) break;
    watch.count(read);
    try {
      if (handlers.on_chunk && !handlers.on_chunk(std::span<const char>(buffer.data(), read))) {
        return std::unexpected(Failure{FailureStage::stopped, ""});
      }
    } catch (...) {
      return std::unexpected(
          Failure{FailureStage::stopped, exception_text(std::current_exception())});
    }
    // A server that trickles fewer than STALL_BYTES per read timeout is caught here.
    if (watch.stalled()) return body_failure(true);
  }
  // WinHTTP ends a body that the server cut short of its length without an error.
  if (head.content_length && watch.received < *head.content_length) return body_failure(false);
  return {};
}

}  // namespace ornaway::net
