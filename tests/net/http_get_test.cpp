#include "net/http_get.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "net/fetch_outcome.h"
#include "support/local_http_server.h"
#include "support/system_texts.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {
namespace {

using net::BodyFault;
using net::FailureStage;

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

TEST(HttpGet, ACancelEndsADrippingTransferAtTheNextPieceAndNeverBefore) {
  // 25 bytes a second, which no stall limit ends.
  LocalHttpServer server([](httplib::Server& routes) {
    routes.Get("/drip", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(100'000, "application/octet-stream",
                                    [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                      return sink.write("d", 1);
                                    });
    });
  });
  std::atomic<bool> cancel{false};
  net::Options options;
  options.cancel = &cancel;
  std::size_t received = 0;
  const auto started = std::chrono::steady_clock::now();
  const auto result = net::get(server.base_url() + "/drip",
                               {nullptr,
                                [&](std::span<const char> chunk) {
                                  received += chunk.size();
                                  if (received >= 10) cancel = true;
                                  return true;
                                }},
                               BodyFault::decode, options);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, FailureStage::cancelled);
  EXPECT_GE(received, 10u);
  EXPECT_LT(received, 100'000u);
  EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST(HttpGet, AsksForARangeGuardedByAValidatorAndReportsTheAnswersValidators) {
  std::string range;
  std::string if_range;
  bool injected = false;
  LocalHttpServer server([&](httplib::Server& routes) {
    routes.Get("/file", [&](const httplib::Request& request, httplib::Response& response) {
      range = request.get_header_value("Range");
      if_range = request.get_header_value("If-Range");
      injected = request.has_header("X-Injected");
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

  Outcome closed;
  net::Options from_60_to_79 = from_60;
  from_60_to_79.range_last = 79;
  closed.result = net::get(server.base_url() + "/file",
                           {[&](const net::ResponseHead& head) {
                              closed.heads.push_back(head);
                              return true;
                            },
                            [&](std::span<const char> chunk) {
                              closed.chunks.emplace_back(chunk.begin(), chunk.end());
                              return true;
                            }},
                           BodyFault::decode, from_60_to_79);
  ASSERT_TRUE(closed.result.has_value());
  EXPECT_EQ(range, "bytes=60-79");
  EXPECT_EQ(closed.heads.at(0).status, 206);
  EXPECT_EQ(closed.heads.at(0).content_range, "bytes 60-79/100");
  EXPECT_EQ(closed.body(), pattern(100).substr(60, 20));

  // What If-Range may not carry is never sent: a weak tag, or a server's text with a line break
  // that would start a header of its choosing.
  for (const std::string validator :
       {"W/\"v1\"", "\"v1\"\rX-Injected: 1", "\"v1\"\r\nX-Injected: 1"}) {
    net::Options unguarded = from_60;
    unguarded.if_range = validator;
    const auto result = net::get(server.base_url() + "/file", {}, BodyFault::decode, unguarded);
    EXPECT_TRUE(result.has_value()) << validator;
    EXPECT_EQ(range, "bytes=60-") << validator;
    EXPECT_EQ(if_range, "") << validator;
    EXPECT_FALSE(injected) << validator;
  }
}

TEST(HttpGet, AClientSendsItsRequestsOnOneConnectionAndEachAsIfItWereAlone) {
  struct Seen {
    int port;
    std::string range;
    std::string if_range;
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  LocalHttpServer server([&](httplib::Server& routes) {
    routes.Get("/file", [&](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard lock(mutex);
      seen.push_back({request.remote_port, request.get_header_value("Range"),
                      request.get_header_value("If-Range")});
      response.set_header("ETag", "\"v1\"");
      response.set_content(pattern(1000), "application/zip");
    });
  });
  const auto ranged = [](std::uint64_t first, std::uint64_t last, std::string if_range) {
    net::Options options;
    options.range_from = first;
    options.range_last = last;
    options.if_range = std::move(if_range);
    return options;
  };
  net::Client client;
  std::vector<std::string> bodies;
  const auto get = [&](const net::Options& options, bool read_body = true) {
    std::string body;
    const auto result = client.get(server.base_url() + "/file",
                                   {[&](const net::ResponseHead&) { return read_body; },
                                    [&](std::span<const char> chunk) {
                                      return body.append(chunk.begin(), chunk.end()), true;
                                    }},
                                   BodyFault::decode, options);
    EXPECT_TRUE(result.has_value()) << result.error().text;
    bodies.push_back(body);
  };
  get(ranged(0, 9, "\"v1\""));
  get(ranged(500, 599, "\"v1\""));
  get({});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(bodies, (std::vector<std::string>{pattern(1000).substr(0, 10),
                                              pattern(1000).substr(500, 100), pattern(1000)}));
  EXPECT_EQ(seen[1].port, seen[0].port) << "the second request came on another connection";
  EXPECT_EQ(seen[2].port, seen[0].port) << "the third request came on another connection";
  EXPECT_EQ(seen[1].range, "bytes=500-599");
  EXPECT_EQ(seen[2].range, "") << "a request carries nothing of the one before";
  EXPECT_EQ(seen[2].if_range, "");

  // A request whose body is refused leaves the client ready for the next one.
  get(ranged(0, 99, ""), false);
  get(ranged(10, 19, ""));
  EXPECT_EQ(bodies.back(), pattern(1000).substr(10, 10));

  // Requests that may be cancelled (which libcurl runs another way) share a connection too.
  const std::atomic<bool> never{false};
  net::Client cancellable_client;
  seen.clear();
  for (std::uint64_t first : {0, 100, 200}) {
    net::Options options = ranged(first, first + 9, "");
    options.cancel = &never;
    std::string body;
    const auto result = cancellable_client.get(server.base_url() + "/file",
                                               {nullptr,
                                                [&](std::span<const char> chunk) {
                                                  return body.append(chunk.begin(), chunk.end()),
                                                         true;
                                                }},
                                               BodyFault::decode, options);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(body, pattern(1000).substr(first, 10));
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].port, seen[0].port);
  EXPECT_EQ(seen[2].port, seen[0].port);
}

TEST(HttpGet, SeparateRequestsEachComeOnAConnectionOfTheirOwn) {
  if (on_windows()) {
    GTEST_SKIP() << "WinHTTP may hand a connection from one session to the next (Wine does)";
  }
  std::mutex mutex;
  std::vector<int> ports;
  LocalHttpServer server([&](httplib::Server& routes) {
    routes.Get("/file", [&](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard lock(mutex);
      ports.push_back(request.remote_port);
      response.set_content(pattern(100), "application/zip");
    });
  });
  EXPECT_TRUE(net::get(server.base_url() + "/file", {}).has_value());
  EXPECT_TRUE(net::get(server.base_url() + "/file", {}).has_value());
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[0], ports[1]);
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
