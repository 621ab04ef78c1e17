#include "net/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "net/exception_text.h"
#include "net/request_url.h"
#include "net/validator.h"

namespace ornaway::net {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// The value of a header line "Name: value\r\n" when its name is `name` (in any letter case).
std::optional<std::string> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  if (!starts_with_ignoring_ascii_case(line, name)) return std::nullopt;
  std::string_view value = line.substr(name.size() + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t')) {
    value.remove_suffix(1);
  }
  return std::string(value);
}

// libcurl's process-wide set-up, once, before the first handle on any thread.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// What one transfer has seen. With redirects followed, libcurl hands over the header blocks of
// every response, but the body of the final response only; a block counts once it has ended.
struct Transfer {
  CURL* curl = nullptr;
  const Handlers* handlers = nullptr;
  int ended_heads = 0;  // interim (1xx) blocks left out
  long last_status = 0;
  std::string last_url;  // the address that gave the last ended block
  ResponseHead headers;  // the validators and range of the block being received
  bool head_delivered = false;
  bool head_refused = false;
  bool stopped = false;
  std::exception_ptr exception;  // what a callback threw

  // The stall rule: the clock restarts each time STALL_BYTES more have arrived.
  std::chrono::milliseconds stall_limit{};
  std::uint64_t received = 0;
  std::uint64_t received_at_mark = 0;
  Clock::time_point mark = Clock::now();
  bool stalled = false;
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;

  void count(std::size_t bytes) {
    received += bytes;
    if (received - received_at_mark >= STALL_BYTES) {
      received_at_mark = received;
      mark = Clock::now();
    }
  }

  std::string effective_url() const {
    char* url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : "";
  }

  // Hands the final response's head over; false when the caller wants no body.
  bool deliver_head() {
    if (head_delivered) return !head_refused && !stopped;
    head_delivered = true;
    ResponseHead head = std::move(headers);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
    try {
      head_refused = handlers->on_head && !handlers->on_head(head);
    } catch (...) {
      stop(std::current_exception());
      return false;
    }
    return !head_refused;
  }

  // Ends the transfer from a callback that threw; libcurl's C frames must never see it.
  void stop(std::exception_ptr thrown) noexcept {
    stopped = true;
    exception = std::move(thrown);
  }

  Failure stop_failure() const {
    return Failure{FailureStage::stopped, exception ? exception_text(exception) : ""};
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  transfer.count(line.size());
  if (line.starts_with("HTTP/")) {
    transfer.headers = {};
  } else if (auto etag = header_value(line, "etag")) {
    transfer.headers.etag = std::move(*etag);
  } else if (auto modified = header_value(line, "last-modified")) {
    transfer.headers.last_modified = std::move(*modified);
  } else if (auto range = header_value(line, "content-range")) {
    transfer.headers.content_range = std::move(*range);
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {
      ++transfer.ended_heads;
      transfer.last_status = status;
      transfer.last_url = transfer.effective_url();
    }
  }
  return size * count;
}

std::size_t on_header_guarded(char* data, std::size_t size, std::size_t count, void* user) {
  try {
    return on_header(data, size, count, user);
  } catch (...) {
    static_cast<Transfer*>(user)->stop(std::current_exception());
  }
  return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer.count(length);
  try {
    if (!transfer.deliver_head()) return 0;
    if (transfer.handlers->on_chunk &&
        !transfer.handlers->on_chunk(std::span<const char>(data, length))) {
      transfer.stopped = true;
      return 0;
    }
  } catch (...) {
    transfer.stop(std::current_exception());
    return 0;
  }
  return length;
}

// Called about once a second even when nothing arrives, from the connection's set-up on.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.cancel && transfer.cancel->load()) {
    transfer.cancelled = true;
    return 1;
  }
  if (Clock::now() - transfer.mark < transfer.stall_limit) return 0;
  transfer.stalled = true;
  return 1;
}

std::unexpected<Failure> request_failure(std::string_view phrase, const std::string& url) {
  return std::unexpected(
      Failure{FailureStage::request, std::string(phrase) + " for url (" + shown_url(url) + ")"});
}

bool is_redirect(long status) { return status >= 300 && status < 400; }

// Whether libcurl failed on the Location of the last response: it could not parse it, or it
// names a scheme other than HTTP and HTTPS. Either way the address it had reached stays that of
// the redirect, or has moved to the refused scheme; an answer that is not HTTP at the next
// address fails with the same code but from an HTTP address of its own.
bool location_refused(CURLcode code, const Transfer& transfer) {
  if (code != CURLE_UNSUPPORTED_PROTOCOL && code != CURLE_URL_MALFORMAT &&
      code != CURLE_LOGIN_DENIED) {
    return false;
  }
  if (transfer.ended_heads == 0 || !is_redirect(transfer.last_status)) return false;
  const std::string reached = transfer.effective_url();
  return reached == transfer.last_url || !has_web_scheme(reached);
}

// Sorts a failed transfer into the client's kinds of failure: redirects that cannot be followed
// (too many, or an unusable Location), a body that broke off after the final response's head,
// and any other failure before a response, which is a failure to send the request.
std::expected<void, Failure> classify(CURLcode code, Transfer& transfer, BodyFault body_fault) {
  if (code == CURLE_TOO_MANY_REDIRECTS || location_refused(code, transfer)) {
    return request_failure("error following redirect", transfer.last_url);
  }
  // The connection's own time limit is the stall limit too.
  const bool stalled = transfer.stalled || code == CURLE_OPERATION_TIMEDOUT;
  const std::string cause = stalled ? ": operation timed out" : "";
  long redirects = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (transfer.ended_heads > redirects) {
    // A status that is not wanted is answered as such even when its body broke off.
    if (!transfer.deliver_head()) {
      if (transfer.stopped) return std::unexpected(transfer.stop_failure());
      return {};
    }
    return std::unexpected(Failure{
        FailureStage::body, (body_fault == BodyFault::read ? "request or response body error"
                                                           : "error decoding response body") +
                                cause});
  }
  auto failure = request_failure("error sending request", transfer.effective_url());
  failure.error().text += cause;
  return failure;
}

// Runs the transfer. One that may be cancelled goes through a multi handle polled every tenth of a
// second: libcurl's own loop looks at the progress callback only about once a second while the
// server sends nothing. The multi handle is the client's, kept between requests: it holds the
// connections of the transfers made through it, so a later request goes on the connection of an
// earlier one.
CURLcode perform(CURL* handle, Transfer& transfer, std::unique_ptr<CURLM, MultiDeleter>& multi) {
  if (!transfer.cancel) return curl_easy_perform(handle);
  if (!multi) multi.reset(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int queued = 0;
      while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) code = message->data.result;
      }
      break;
    }
    if (transfer.cancel->load()) {
      transfer.cancelled = true;
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  curl_multi_remove_handle(multi.get(), handle);
  return code;
}

}  // namespace

// The handle stays between requests: its connection cache is what lets a later request go on
// the connection of an earlier one.
struct Client::State {
  std::unique_ptr<CURL, EasyDeleter> curl;
  std::unique_ptr<CURLM, MultiDeleter> multi;  ///< for the transfers that may be cancelled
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
  if (!curl_ready()) return request_failure("error sending request", *address);
  if (m_state->curl) {
    // Every option back to its default; the connections stay.
    curl_easy_reset(m_state->curl.get());
  } else {
    m_state->curl.reset(curl_easy_init());
  }
  if (!m_state->curl) return request_failure("error sending request", *address);

  Transfer transfer;
  transfer.curl = m_state->curl.get();
  transfer.handlers = &handlers;
  transfer.last_url = *address;
  transfer.stall_limit = options.stall_limit;
  transfer.cancel = options.cancel;
  CURL* handle = m_state->curl.get();
  std::unique_ptr<curl_slist, HeaderListDeleter> extra_headers;
  std::string range;
  if (options.range_from) {
    range = std::to_string(*options.range_from) + "-";
    if (options.range_last) range += std::to_string(*options.range_last);
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    if (is_range_validator(options.if_range)) {
      const std::string line = "If-Range: " + options.if_range;
      extra_headers.reset(curl_slist_append(nullptr, line.c_str()));
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, extra_headers.get());
    }
  }
  curl_easy_setopt(handle, CURLOPT_URL, address->c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_guarded);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(options.stall_limit.count(), 1)));

  const CURLcode code = perform(handle, transfer, m_state->multi);
  if (transfer.cancelled) return std::unexpected(Failure{FailureStage::cancelled, "cancelled"});
  if (transfer.head_refused) return {};
  if (transfer.stopped) return std::unexpected(transfer.stop_failure());
  if (code == CURLE_OK) {
    transfer.deliver_head();
    if (transfer.stopped) return std::unexpected(transfer.stop_failure());
    return {};
  }
  return classify(code, transfer, body_fault);
}

}  // namespace ornaway::net
