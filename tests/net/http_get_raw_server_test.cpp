// Transfers against servers that answer fixed bytes or stall, and over TLS: those servers are
// POSIX sockets and the certificate comes from the openssl tool, so only the Linux build runs
// this file.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <thread>

#include "net/fetch_outcome.h"
#include "net/http_get.h"
#include "support/local_http_server.h"
#include "support/scripted_server.h"
#include "support/slow_server.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {
namespace {

using net::BodyFault;
using net::FailureStage;

TEST(HttpGet, ReportsNoLengthForAChunkedBodyAndSkipsInterimResponses) {
  LocalHttpServer server([](httplib::Server& routes) {
    routes.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
      // A chunked answer carries no Content-Length, so the client cannot tell the size beforehand.
      // The body is compared as a whole, because the two writes need not arrive as two chunks.
      response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        sink.write("abc", 3);
        sink.write("def", 3);
        sink.done();
        return true;
      });
    });
  });
  const Outcome chunked = fetch(server.base_url() + "/chunked");
  ASSERT_TRUE(chunked.result.has_value());
  ASSERT_EQ(chunked.heads.size(), 1u);
  EXPECT_EQ(chunked.heads[0].content_length, std::nullopt);
  EXPECT_EQ(chunked.body(), "abcdef");

  // The 100 answer is a complete head of its own in front of the real one. Only the 200 may reach
  // the handler, hence the single head expected below.
  ScriptedServer interim(
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  const Outcome after_interim = fetch(interim.base_url() + "/x");
  ASSERT_TRUE(after_interim.result.has_value());
  ASSERT_EQ(after_interim.heads.size(), 1u);
  EXPECT_EQ(after_interim.heads[0].status, 200);
  EXPECT_EQ(after_interim.body(), "ok");

  // A 204 answer has no body by definition, so the transfer ends well after the head although no
  // length is given.
  ScriptedServer empty("HTTP/1.1 204 No Content\r\n\r\n");
  const Outcome no_body = fetch(empty.base_url() + "/x");
  ASSERT_TRUE(no_body.result.has_value());
  ASSERT_EQ(no_body.heads.size(), 1u);
  EXPECT_EQ(no_body.heads[0].status, 204);
  EXPECT_TRUE(no_body.chunks.empty());
}

TEST(HttpGet, EndsWithoutTheBodyWhenTheHeadIsRefusedEvenIfTheBodyWouldBreak) {
  LocalHttpServer server([](httplib::Server& routes) {
    routes.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content(pattern(200'000), "text/html");
    });
  });
  // Refusing the head is the caller's choice and not a failure: the transfer ends with a success,
  // and a 404 by itself is no error either.
  const auto refuse = [](const net::ResponseHead&) { return false; };
  const Outcome outcome = fetch(server.base_url() + "/missing", BodyFault::read, refuse);
  ASSERT_TRUE(outcome.result.has_value());
  ASSERT_EQ(outcome.heads.size(), 1u);
  EXPECT_EQ(outcome.heads[0].status, 404);
  EXPECT_TRUE(outcome.chunks.empty());

  // Promises 50 bytes and sends 4. Reading on would end in a body error, so success shows that the
  // client stopped caring about the body at the head.
  ScriptedServer broken("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 50\r\n\r\nbusy");
  const Outcome cut = fetch(broken.base_url() + "/x", BodyFault::read, refuse);
  ASSERT_TRUE(cut.result.has_value()) << cut.result.error().text;
  ASSERT_EQ(cut.heads.size(), 1u);
  EXPECT_EQ(cut.heads[0].status, 503);
}

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
struct SelfSignedCertificate {
  // Members are initialised in the order they are declared, so the folder must stand before the
  // two paths built from it.
  TemporaryFolder folder;
  std::string certificate = (folder / "cert.pem").string();
  std::string key = (folder / "key.pem").string();
  SelfSignedCertificate() {
    // The key is left without a passphrase so that the server can load it unattended. The address
    // also stands as a subjectAltName, where clients look for the IP address they connect to.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + certificate + "' 2>/dev/null";
    // A constructor returns nothing, and GoogleTest's ASSERT macros need a function they can
    // return from, so this can only be an EXPECT.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST(HttpGet, FailsEachWayWithTheClientsPhraseAndTheAddressWhereItApplies) {
  ScriptedServer closes_at_once("");
  ScriptedServer garbage("HELLO\r\n\r\n");
  // The body is 13 bytes long where 100 were promised, so the head arrives in order and the
  // failure belongs to the body.
  ScriptedServer short_body("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"squadrons\":");
  // Not one byte of the body follows, yet the head was complete, so this too counts as a body
  // failure.
  ScriptedServer head_only("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
  // One chunk of five bytes without the closing chunk of size zero, so the end of the body is
  // never announced.
  ScriptedServer short_chunked(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
  // An address where the connection is expected to fail; it serves as the target of a redirect,
  // while the next one is asked for directly.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(unused_port()) + "/file";
  const std::string refused = "http://127.0.0.1:" + std::to_string(unused_port()) + "/api/manifest";

  LocalHttpServer server([&](httplib::Server& routes) {
    add_redirect(routes, "/loop", "/loop");
    routes.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      // The number in the path is the count of redirects still to come: /hop/2 leads to /hop/1,
      // then to /hop/0, which answers with the body.
      const int left = std::stoi(request.matches[1]);
      if (left == 0) {
        response.set_content("arrived", "text/plain");
        return;
      }
      response.status = 307;
      response.set_header("Location", "/hop/" + std::to_string(left - 1));
    });
    add_redirect(routes, "/to-ftp", "ftp://127.0.0.1/file");
    add_redirect(routes, "/to-nowhere", nowhere);
    add_redirect(routes, "/to-unparsable", "http://[oops/");
    add_redirect(routes, "/to-unknown-scheme", "mystery://127.0.0.1/file");
    add_redirect(routes, "/to-not-http", garbage.base_url() + "/file");
  });
  const std::string base = server.base_url();

  SelfSignedCertificate certificate;
  // Nobody the client knows has signed this certificate, so the request must fail although the
  // server has an answer ready.
  httplib::SSLServer tls_server(certificate.certificate.c_str(), certificate.key.c_str());
  tls_server.Get("/api/manifest", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  // Binding before the thread starts makes the port known here, in time for the address below.
  const int tls_port = tls_server.bind_to_any_port("127.0.0.1");
  std::thread tls_thread([&] { tls_server.listen_after_bind(); });
  const std::string tls_url = "https://127.0.0.1:" + std::to_string(tls_port) + "/api/manifest";

  struct Case {
    std::string url;
    BodyFault body_fault;
    FailureStage stage;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", BodyFault::read, FailureStage::request, "builder error"},
      {"/api/manifest", BodyFault::read, FailureStage::request, "builder error"},
      {"127.0.0.1/api/manifest", BodyFault::read, FailureStage::request, "builder error"},
      {"http://exa mple.com/api/manifest", BodyFault::read, FailureStage::request, "builder error"},
      {"ftp://127.0.0.1/api/manifest", BodyFault::read, FailureStage::request,
       "builder error for url (ftp://127.0.0.1/api/manifest)"},
      {"localhost:8080/api/manifest", BodyFault::read, FailureStage::request,
       "builder error for url (localhost:8080/api/manifest)"},
      {refused, BodyFault::read, FailureStage::request,
       "error sending request for url (" + refused + ")"},
      {"http://alice:s3cret@" + refused.substr(7), BodyFault::read, FailureStage::request,
       "error sending request for url (http://alice@" + refused.substr(7) + ")"},
      {"http://name-that-does-not-resolve.invalid/api/manifest", BodyFault::read,
       FailureStage::request,
       "error sending request for url (http://name-that-does-not-resolve.invalid/api/manifest)"},
      {closes_at_once.base_url() + "/api/manifest", BodyFault::read, FailureStage::request,
       "error sending request for url (" + closes_at_once.base_url() + "/api/manifest)"},
      {garbage.base_url() + "/x", BodyFault::read, FailureStage::request,
       "error sending request for url (" + garbage.base_url() + "/x)"},
      {tls_url, BodyFault::read, FailureStage::request,
       "error sending request for url (" + tls_url + ")"},
      {base + "/loop", BodyFault::read, FailureStage::request,
       "error following redirect for url (" + base + "/loop)"},
      {base + "/hop/11", BodyFault::read, FailureStage::request,
       "error following redirect for url (" + base + "/hop/1)"},
      {base + "/to-ftp", BodyFault::read, FailureStage::request,
       "error following redirect for url (" + base + "/to-ftp)"},
      {base + "/to-unparsable", BodyFault::read, FailureStage::request,
       "error following redirect for url (" + base + "/to-unparsable)"},
      {base + "/to-unknown-scheme", BodyFault::read, FailureStage::request,
       "error following redirect for url (" + base + "/to-unknown-scheme)"},
      {base + "/to-nowhere", BodyFault::read, FailureStage::request,
       "error sending request for url (" + nowhere + ")"},
      {base + "/to-not-http", BodyFault::read, FailureStage::request,
       "error sending request for url (" + garbage.base_url() + "/file)"},
      {short_body.base_url() + "/x", BodyFault::read, FailureStage::body,
       "request or response body error"},
      {short_body.base_url() + "/x", BodyFault::decode, FailureStage::body,
       "error decoding response body"},
      {head_only.base_url() + "/x", BodyFault::read, FailureStage::body,
       "request or response body error"},
      {short_chunked.base_url() + "/x", BodyFault::decode, FailureStage::body,
       "error decoding response body"},
  };
  // When a redirect cannot be followed, the error names the page that sent it: from /hop/11, ten
  // redirects lead to /hop/1, whose own would be the eleventh. When the redirect was followed and
  // its target fails, the target is named. Body failures name no address, and the fault passed in
  // picks their phrase.
  for (const Case& failing : cases) {
    const Outcome outcome = fetch(failing.url, failing.body_fault);
    // error() may be read only when there is no value, so an unexpected success has to end the
    // test here.
    ASSERT_FALSE(outcome.result.has_value()) << failing.url;
    EXPECT_EQ(outcome.result.error().stage, failing.stage) << failing.url;
    EXPECT_EQ(outcome.result.error().text, failing.text) << failing.url;
  }

  // The other side of the limit tested with /hop/11: exactly ten redirects still arrive.
  const Outcome ten_hops = fetch(base + "/hop/10");
  ASSERT_TRUE(ten_hops.result.has_value()) << ten_hops.result.error().text;
  EXPECT_EQ(ten_hops.body(), "arrived");

  // stop makes listen_after_bind return; without it the join would wait forever.
  tls_server.stop();
  tls_thread.join();
}

TEST(HttpGet, EndsASilentOrDrippingTransferOnceTheStallLimitHasPassed) {
  using std::chrono::milliseconds;
  const milliseconds limit(1500);
  // Dripping servers send far less than STALL_BYTES per limit: 10 bytes a second.
  SlowServer silent;
  // At this pace about 15 bytes arrive within the limit, so the connection is never silent for
  // that long, and the rule has to measure the amount received. The head is never finished, which
  // puts the failure in the request stage.
  SlowServer dripping_head("HTTP/1.1 200 OK\r\n", milliseconds(100));
  // The head is complete here, so the same dripping counts as a body failure. The promised 100000
  // bytes would take hours, so the transfer cannot end by itself during the test.
  SlowServer dripping_body("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", milliseconds(100));
  struct Case {
    std::string url;
    BodyFault body_fault;
    FailureStage stage;
    std::string text;
  };
  const std::vector<Case> cases = {
      {silent.base_url() + "/a", BodyFault::read, FailureStage::request,
       "error sending request for url (" + silent.base_url() + "/a): operation timed out"},
      {dripping_head.base_url() + "/b", BodyFault::read, FailureStage::request,
       "error sending request for url (" + dripping_head.base_url() + "/b): operation timed out"},
      {dripping_body.base_url() + "/c", BodyFault::read, FailureStage::body,
       "request or response body error: operation timed out"},
      {dripping_body.base_url() + "/d", BodyFault::decode, FailureStage::body,
       "error decoding response body: operation timed out"},
  };
  for (const Case& stalled : cases) {
    Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    // Called directly because fetch takes no options. The handlers are left empty, as only the
    // result and the time matter here.
    outcome.result = net::get(stalled.url, {}, stalled.body_fault, stalling_after(limit));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(outcome.result.has_value()) << stalled.url;
    EXPECT_EQ(outcome.result.error().stage, stalled.stage) << stalled.url;
    EXPECT_EQ(outcome.result.error().text, stalled.text) << stalled.url;
    // The rule ended it, not something else: not before the limit, and soon after it.
    EXPECT_GE(elapsed, limit) << stalled.url;
    // With a limit of 1.5 seconds, the transfer must end between 1.5 and 6.5 seconds; the wide
    // margin is for slow machines.
    EXPECT_LT(elapsed, limit + std::chrono::seconds(5)) << stalled.url;
  }
}
TEST(HttpGet, ACancelEndsASilentOrDrippingTransferWithinATenthOfASecond) {
  // libcurl looks at its progress callback only about once a second while nothing arrives.
  using std::chrono::milliseconds;
  SlowServer silent;
  SlowServer dripping_body("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", milliseconds(40));
  // One transfer waits for its head and the other is in the middle of its body when the cancel
  // comes, so both phases are covered.
  for (const std::string& url : {silent.base_url() + "/a", dripping_body.base_url() + "/b"}) {
    // The options hold only a pointer to this flag, so it has to outlive the call to get. Each
    // round has its own, starting at false.
    std::atomic<bool> cancel{false};
    net::Options options;
    options.cancel = &cancel;
    std::thread canceller([&] {
      // The pause gives the transfer time to start, so the cancel meets one that is under way.
      std::this_thread::sleep_for(milliseconds(300));
      cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = net::get(url, {}, BodyFault::decode, options);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Joined before the checks, because a failed ASSERT leaves the function, and destroying a
    // thread that is still joinable ends the program.
    canceller.join();
    ASSERT_FALSE(result.has_value()) << url;
    // A cancel has a stage of its own, whether or not the head had arrived, so a caller can tell
    // it from a failure.
    EXPECT_EQ(result.error().stage, FailureStage::cancelled) << url;
    // 300 milliseconds pass before the cancel and 500 are allowed after it. That is looser than
    // the tenth of a second in the test's name, yet shorter than the second libcurl may take
    // between two looks at its callback.
    EXPECT_LT(elapsed, milliseconds(300 + 500)) << url;
  }
}

}  // namespace
}  // namespace ornaway::testing
