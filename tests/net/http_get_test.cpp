#include "net/http_get.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>

#include "support/local_http_server.h"
#include "support/scripted_server.h"
#include "support/slow_server.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {
namespace {

using net::BodyFault;
using net::FailureStage;

struct Outcome {
  std::vector<net::ResponseHead> heads;
  std::vector<std::string> chunks;
  std::expected<void, net::Failure> result;

  std::string body() const {
    std::string all;
    for (const std::string& chunk : chunks) all += chunk;
    return all;
  }
};

Outcome fetch(const std::string& url, BodyFault body_fault = BodyFault::read,
              std::function<bool(const net::ResponseHead&)> accept_head = nullptr) {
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
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

void add_redirect(httplib::Server& server, const std::string& from, const std::string& to,
                  int status = 302) {
  server.Get(from, [to, status](const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_header("Location", to);
  });
}

TEST(HttpGet, FollowsRedirectsAndStreamsTheFinalBodyInChunksWithItsDeclaredLength) {
  const std::string body = pattern(300'000);
  LocalHttpServer server([&](httplib::Server& routes) {
    add_redirect(routes, "/start", "/middle", 302);
    add_redirect(routes, "/middle", "final", 301);
    routes.Get("/final", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(body, "application/octet-stream");
    });
  });
  const Outcome outcome = fetch(server.base_url() + "/start");
  ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().text;
  ASSERT_EQ(outcome.heads.size(), 1u);
  EXPECT_EQ(outcome.heads[0].status, 200);
  EXPECT_EQ(outcome.heads[0].content_length, body.size());
  EXPECT_GT(outcome.chunks.size(), 1u);
  EXPECT_TRUE(outcome.body() == body);
}

TEST(HttpGet, ReportsNoLengthForAChunkedBodyAndSkipsInterimResponses) {
  LocalHttpServer server([](httplib::Server& routes) {
    routes.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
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

  ScriptedServer interim(
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  const Outcome after_interim = fetch(interim.base_url() + "/x");
  ASSERT_TRUE(after_interim.result.has_value());
  ASSERT_EQ(after_interim.heads.size(), 1u);
  EXPECT_EQ(after_interim.heads[0].status, 200);
  EXPECT_EQ(after_interim.body(), "ok");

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
  const auto refuse = [](const net::ResponseHead&) { return false; };
  const Outcome outcome = fetch(server.base_url() + "/missing", BodyFault::read, refuse);
  ASSERT_TRUE(outcome.result.has_value());
  ASSERT_EQ(outcome.heads.size(), 1u);
  EXPECT_EQ(outcome.heads[0].status, 404);
  EXPECT_TRUE(outcome.chunks.empty());

  ScriptedServer broken("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 50\r\n\r\nbusy");
  const Outcome cut = fetch(broken.base_url() + "/x", BodyFault::read, refuse);
  ASSERT_TRUE(cut.result.has_value()) << cut.result.error().text;
  ASSERT_EQ(cut.heads.size(), 1u);
  EXPECT_EQ(cut.heads[0].status, 503);
}

TEST(HttpGet, StopsWhenAChunkIsRefused) {
  LocalHttpServer server([](httplib::Server& routes) {
    routes.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(pattern(1'000'000), "application/zip");
    });
  });
  int chunks = 0;
  const auto result =
      net::get(server.base_url() + "/big", {[](const net::ResponseHead&) { return true; },
                                            [&](std::span<const char>) { return ++chunks < 2; }});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, FailureStage::stopped);
  EXPECT_EQ(result.error().text, "");
  EXPECT_EQ(chunks, 2);
}

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
struct SelfSignedCertificate {
  TemporaryFolder folder;
  std::string certificate = (folder / "cert.pem").string();
  std::string key = (folder / "key.pem").string();
  SelfSignedCertificate() {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key + "' -out '" + certificate + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST(HttpGet, FailsEachWayWithTheClientsPhraseAndTheAddressWhereItApplies) {
  ScriptedServer closes_at_once("");
  ScriptedServer garbage("HELLO\r\n\r\n");
  ScriptedServer short_body("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"squadrons\":");
  ScriptedServer head_only("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
  ScriptedServer short_chunked(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(unused_port()) + "/file";
  const std::string refused = "http://127.0.0.1:" + std::to_string(unused_port()) + "/api/manifest";

  LocalHttpServer server([&](httplib::Server& routes) {
    add_redirect(routes, "/loop", "/loop");
    routes.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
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
  httplib::SSLServer tls_server(certificate.certificate.c_str(), certificate.key.c_str());
  tls_server.Get("/api/manifest", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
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
  for (const Case& failing : cases) {
    const Outcome outcome = fetch(failing.url, failing.body_fault);
    ASSERT_FALSE(outcome.result.has_value()) << failing.url;
    EXPECT_EQ(outcome.result.error().stage, failing.stage) << failing.url;
    EXPECT_EQ(outcome.result.error().text, failing.text) << failing.url;
  }

  const Outcome ten_hops = fetch(base + "/hop/10");
  ASSERT_TRUE(ten_hops.result.has_value()) << ten_hops.result.error().text;
  EXPECT_EQ(ten_hops.body(), "arrived");

  tls_server.stop();
  tls_thread.join();
}

TEST(HttpGet, EndsASilentOrDrippingTransferOnceTheStallLimitHasPassed) {
  using std::chrono::milliseconds;
  const milliseconds limit(1500);
  // Dripping servers send far less than STALL_BYTES per limit: 10 bytes a second.
  SlowServer silent;
  SlowServer dripping_head("HTTP/1.1 200 OK\r\n", milliseconds(100));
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
    outcome.result = net::get(stalled.url, {}, stalled.body_fault, stalling_after(limit));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(outcome.result.has_value()) << stalled.url;
    EXPECT_EQ(outcome.result.error().stage, stalled.stage) << stalled.url;
    EXPECT_EQ(outcome.result.error().text, stalled.text) << stalled.url;
    // The rule ended it, not something else: not before the limit, and soon after it.
    EXPECT_GE(elapsed, limit) << stalled.url;
    EXPECT_LT(elapsed, limit + std::chrono::seconds(5)) << stalled.url;
  }
}

TEST(HttpGet, LetsASlowTransferGoOnWhileEachLimitBringsEnoughBytes) {
  // 1100 bytes every 300 ms for three seconds, twice the stall limit.
  LocalHttpServer server([](httplib::Server& routes) {
    routes.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= 11'000) {
              sink.done();
              return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::string block(1100, 's');
            return sink.write(block.data(), block.size());
          });
    });
  });
  std::string body;
  const auto result = net::get(
      server.base_url() + "/slow",
      {nullptr,
       [&](std::span<const char> chunk) { return body.append(chunk.begin(), chunk.end()), true; }},
      BodyFault::read, stalling_after(std::chrono::milliseconds(1500)));
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(body, std::string(11'000, 's'));
}

TEST(HttpGet, AsksForARangeGuardedByAValidatorAndReportsTheAnswersValidators) {
  std::string range;
  std::string if_range;
  LocalHttpServer server([&](httplib::Server& routes) {
    routes.Get("/file", [&](const httplib::Request& request, httplib::Response& response) {
      range = request.get_header_value("Range");
      if_range = request.get_header_value("If-Range");
      response.set_header("ETag", "\"v1\"");
      response.set_header("Last-Modified", "Wed, 16 Dec 2026 04:00:00 GMT");
      response.set_content(pattern(100), "application/zip");
    });
  });
  Outcome plain = fetch(server.base_url() + "/file");
  ASSERT_TRUE(plain.result.has_value());
  EXPECT_EQ(range, "");
  EXPECT_EQ(if_range, "");
  EXPECT_EQ(plain.heads.at(0).etag, "\"v1\"");
  EXPECT_EQ(plain.heads.at(0).last_modified, "Wed, 16 Dec 2026 04:00:00 GMT");
  EXPECT_EQ(plain.heads.at(0).content_range, "");

  Outcome rest;
  net::Handlers handlers{[&](const net::ResponseHead& head) {
                           rest.heads.push_back(head);
                           return true;
                         },
                         [&](std::span<const char> chunk) {
                           rest.chunks.emplace_back(chunk.begin(), chunk.end());
                           return true;
                         }};
  net::Options from_60;
  from_60.range_from = 60;
  from_60.if_range = "\"v1\"";
  rest.result = net::get(server.base_url() + "/file", handlers, BodyFault::decode, from_60);
  ASSERT_TRUE(rest.result.has_value());
  EXPECT_EQ(range, "bytes=60-");
  EXPECT_EQ(if_range, "\"v1\"");
  EXPECT_EQ(rest.heads.at(0).status, 206);
  EXPECT_EQ(rest.heads.at(0).content_range, "bytes 60-99/100");
  EXPECT_EQ(rest.heads.at(0).content_length, 40u);
  EXPECT_EQ(rest.body(), pattern(100).substr(60));
}

TEST(HttpGet, StopsWithTheTextOfAnExceptionThrownByACallback) {
  LocalHttpServer server([](httplib::Server& routes) {
    routes.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(pattern(1'000'000), "application/zip");
    });
  });
  const auto in_chunk =
      net::get(server.base_url() + "/big",
               {nullptr, [](std::span<const char>) -> bool { throw std::bad_alloc(); }});
  ASSERT_FALSE(in_chunk.has_value());
  EXPECT_EQ(in_chunk.error().stage, FailureStage::stopped);
  EXPECT_EQ(in_chunk.error().text, "internal error: std::bad_alloc");

  const auto in_head = net::get(server.base_url() + "/big",
                                {[](const net::ResponseHead&) -> bool { throw 42; }, nullptr});
  ASSERT_FALSE(in_head.has_value());
  EXPECT_EQ(in_head.error().stage, FailureStage::stopped);
  EXPECT_EQ(in_head.error().text, "internal error");
}

}  // namespace
}  // namespace ornaway::testing
