#include "net/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "net/request_url.h"

namespace ornaway::net {

namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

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
  bool head_delivered = false;
  bool head_refused = false;
  bool stopped = false;

  std::string effective_url() const {
    char* url = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : "";
  }

  // Hands the final response's head over; false when the caller wants no body.
  bool deliver_head() {
    if (head_delivered) return !head_refused;
    head_delivered = true;
    ResponseHead head;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
    head_refused = handlers->on_head && !handlers->on_head(head);
    return !head_refused;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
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

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (!transfer.deliver_head()) return 0;
  const std::size_t length = size * count;
  if (transfer.handlers->on_chunk &&
      !transfer.handlers->on_chunk(std::span<const char>(data, length))) {
    transfer.stopped = true;
    return 0;
  }
  return length;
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
  long redirects = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (transfer.ended_heads > redirects) {
    // A status that is not wanted is answered as such even when its body broke off.
    if (!transfer.deliver_head()) return {};
    return std::unexpected(Failure{FailureStage::body, body_fault == BodyFault::read
                                                           ? "request or response body error"
                                                           : "error decoding response body"});
  }
  return request_failure("error sending request", transfer.effective_url());
}

}  // namespace

std::expected<void, Failure> get(const std::string& url, const Handlers& handlers,
                                 BodyFault body_fault) {
  auto address = request_url(url);
  if (!address) return std::unexpected(Failure{FailureStage::request, std::move(address.error())});
  if (!curl_ready()) return request_failure("error sending request", *address);
  const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return request_failure("error sending request", *address);

  Transfer transfer{.curl = curl.get(), .handlers = &handlers, .last_url = *address};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, address->c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(handle);
  if (transfer.head_refused) return {};
  if (transfer.stopped) return std::unexpected(Failure{FailureStage::stopped, ""});
  if (code == CURLE_OK) {
    transfer.deliver_head();
    return {};
  }
  return classify(code, transfer, body_fault);
}

}  // namespace ornaway::net
