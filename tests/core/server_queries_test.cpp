/*
 * Checks the manifest and launcher version queries against local HTTP servers, from a full pack
 * server to ones that stall, loop or never finish. Tests go through invoke, with a command name
 * and JSON arguments, except the stall test, which calls the core functions directly to pass a
 * shorter limit. Outcomes are folded into one string by answer_text and error_of, so a mismatch
 * shows what came back instead. Both commands are held to the same URL and JSON rules, but their
 * errors differ: the manifest's carry a prefix for the stage that failed, except for an HTTP
 * status, which reads the same in both.
 */
#include "core/server_queries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/invoke.h"
#include "support/local_http_server.h"
#include "support/pack_server_process.h"
#include "support/scripted_server.h"
#include "support/slow_server.h"
#include "support/stored_zip.h"
#include "support/temporary_folder.h"

namespace ornaway::testing {
namespace {

using bridge::Json;

// The "error: " prefix keeps a failure from ever equalling an expected JSON text, and prints its
// message when the comparison fails.
std::string answer_text(const Invocation& invocation) {
  if (!invocation.answer) return "error: " + invocation.answer.error();
  return bridge::to_compact_text(*invocation.answer);
}

// An unexpected success becomes "answered ..." with its JSON, so it can't pass for one of the
// expected errors.
std::string error_of(const Invocation& invocation) {
  return invocation.answer ? "answered " + bridge::to_compact_text(*invocation.answer)
                           : invocation.answer.error();
}

// The expected text is derived from what the server really publishes, fetched here with a plain
// client, rather than written out by hand.
TEST(ServerQueries, AnswerTheReferenceServersManifestAndVersionWithKeysInByteOrder) {
  TemporaryFolder folder;
  write_stored_zip(folder / "tiger.zip", {{"F-16C_50/Tiger/description.lua", "livery = {}"}});
  const nlohmann::json catalogue = {
      {"launcher", {{"version", "0.4.0"}}},
      {"squadrons",
       nlohmann::json::array({{{"tag", "ORN"},
                               {"name", "Ornaway"},
                               {"packs", nlohmann::json::array({{{"id", 1},
                                                                 {"name", "Tiger"},
                                                                 {"aircraft", {"F-16C_50"}},
                                                                 {"liveries", {"F-16C_50/Tiger"}},
                                                                 {"version", 2},
                                                                 {"archive", "tiger.zip"}}})}}})}};
  write_text(folder / "catalogue.json", catalogue.dump());
  PackServerProcess server(folder.path());
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();

  httplib::Client client(server.base_url());
  const auto published = client.Get("/api/manifest");
  ASSERT_TRUE(published);
  // nlohmann::json sorts object members by key: the text the page must receive.
  const std::string expected = nlohmann::json::parse(published->body).dump();
  // If the server already sent its members sorted, the comparison below would pass without any
  // reordering, so the test insists that the two texts differ.
  ASSERT_NE(expected, published->body);

  // Any number of slashes at the end of the base address must lead to the same endpoint.
  for (const std::string suffix : {"", "/", "///"}) {
    const Invocation manifest = invoke("fetch_manifest", {{"baseUrl", server.base_url() + suffix}});
    EXPECT_EQ(answer_text(manifest), expected) << suffix;
  }
  EXPECT_EQ(answer_text(invoke("fetch_launcher_version", {{"baseUrl", server.base_url() + "/"}})),
            R"({"version":"0.4.0"})");
}

TEST(ServerQueries, RequestTheEndpointUnderThePathPrefixWithNothingAdded) {
  std::vector<std::string> requests;
  std::mutex mutex;
  LocalHttpServer server([&](httplib::Server& routes) {
    routes.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard lock(mutex);
      // target is the request line's path with any query string, so an added parameter would show
      // up in the comparison. The headers listed below are appended only when present, which makes
      // an expected text without them a check of their absence.
      std::string seen = request.method + " " + request.target;
      for (const char* header : {"Authorization", "Cookie", "Content-Length"}) {
        if (request.has_header(header)) seen += std::string(" +") + header;
      }
      requests.push_back(seen);
      response.set_content("{}", "application/json");
    });
  });
  // Only the slashes at the end are dropped: "/squadron//packs///" keeps its inner double slash
  // and becomes "/squadron//packs" before the endpoint is added.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "GET /api/manifest"},
      {"/", "GET /api/manifest"},
      {"//", "GET /api/manifest"},
      {"/squadron/packs/", "GET /squadron/packs/api/manifest"},
      {"/squadron//packs///", "GET /squadron//packs/api/manifest"},
  };
  for (const auto& [suffix, expected] : cases) {
    EXPECT_EQ(answer_text(invoke("fetch_manifest", {{"baseUrl", server.base_url() + suffix}})),
              "{}");
    // The handler appends to the list on a server thread, so reading it takes the same mutex.
    const std::lock_guard lock(mutex);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), expected) << suffix;
  }
  EXPECT_EQ(answer_text(invoke("fetch_launcher_version", {{"baseUrl", server.base_url() + "/x/"}})),
            "{}");
  EXPECT_EQ(requests.back(), "GET /x/api/launcher/version");
}

TEST(ServerQueries, FailWithTheTextOfEachCommandForEveryKindOfFailure) {
  // Announces 100 bytes but supplies 14, so the failure belongs to reading the body and not to
  // decoding JSON, and the text differs accordingly.
  ScriptedServer cut_short("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"squadrons\":[");
  LocalHttpServer server([](httplib::Server& routes) {
    // Registers one fixed answer for both endpoints below a prefix. Status and body are captured
    // by value because the handlers outlive this setup function.
    const auto answer = [&routes](const std::string& prefix, int status, std::string body) {
      routes.Get("/" + prefix + "/api/(manifest|launcher/version)",
                 [status, body](const httplib::Request&, httplib::Response& response) {
                   response.status = status;
                   response.set_content(body, "application/json");
                 });
    };
    answer("missing", 404, "<h1>Not Found</h1>");
    answer("busy", 503, "{}");
    answer("odd", 599, "{}");
    answer("html", 200, "<!DOCTYPE html><html><body>Bienvenue</body></html>");
    // A byte order mark in front of valid JSON is refused, not skipped.
    answer("bom", 200, "\xEF\xBB\xBF{}");
    answer("trailing", 200, "{} {}");
    answer("empty", 200, "");
    // The syntax is valid, but 1e400 is beyond the largest double, about 1.8e308.
    answer("overflow", 200, "[1e400]");
    // 129 levels of nesting, one more than the 128 that a later test expects to be accepted.
    answer("deep", 200, std::string(129, '[') + std::string(129, ']'));
    // 0xC3 opens a two-byte UTF-8 sequence, and 0x28 can't continue one.
    answer("bad-utf8", 200, "[\"\xC3\x28\"]");
    // Redirects to its own path without end, so the client has to give up by itself.
    routes.Get("/loop/api/(manifest|launcher/version)",
               [](const httplib::Request& request, httplib::Response& response) {
                 response.set_redirect(request.path);
               });
  });
  const std::string base = server.base_url();
  const std::string refused = "http://127.0.0.1:" + std::to_string(unused_port());
  const std::string decoding = "error decoding response body";

  struct Case {
    std::string base_url;
    std::string manifest_error;
    std::string version_error;
  };
  // An empty address leaves no URL to quote, while the ftp one can be parsed and is named in the
  // message. A status without a known reason phrase, such as 599, gets a placeholder in its place.
  const std::vector<Case> cases = {
      {"", "Serveur injoignable : builder error", "builder error"},
      {"ftp://127.0.0.1/",
       "Serveur injoignable : builder error for url (ftp://127.0.0.1/api/manifest)",
       "builder error for url (ftp://127.0.0.1/api/launcher/version)"},
      {refused,
       "Serveur injoignable : error sending request for url (" + refused + "/api/manifest)",
       "error sending request for url (" + refused + "/api/launcher/version)"},
      {base + "/loop",
       "Serveur injoignable : error following redirect for url (" + base + "/loop/api/manifest)",
       "error following redirect for url (" + base + "/loop/api/launcher/version)"},
      {base + "/missing", "Le serveur a répondu 404 Not Found",
       "Le serveur a répondu 404 Not Found"},
      {base + "/busy/", "Le serveur a répondu 503 Service Unavailable",
       "Le serveur a répondu 503 Service Unavailable"},
      {base + "/odd", "Le serveur a répondu 599 <unknown status code>",
       "Le serveur a répondu 599 <unknown status code>"},
      {cut_short.base_url(), "Manifest invalide : request or response body error",
       "request or response body error"},
  };
  for (const Case& failing : cases) {
    EXPECT_EQ(error_of(invoke("fetch_manifest", {{"baseUrl", failing.base_url}})),
              failing.manifest_error);
    EXPECT_EQ(error_of(invoke("fetch_launcher_version", {{"baseUrl", failing.base_url}})),
              failing.version_error);
  }
  // These all arrive complete with status 200, so only the decoding can fail. The text is the same
  // whatever is wrong with the JSON.
  for (const std::string not_json :
       {"html", "bom", "trailing", "empty", "overflow", "deep", "bad-utf8"}) {
    EXPECT_EQ(error_of(invoke("fetch_manifest", {{"baseUrl", base + "/" + not_json}})),
              "Manifest invalide : " + decoding)
        << not_json;
    EXPECT_EQ(error_of(invoke("fetch_launcher_version", {{"baseUrl", base + "/" + not_json}})),
              decoding)
        << not_json;
  }
}

// Each pair is a body and the compact text expected back. A repeated key keeps its last value, so
// b is 2. Keys sort by their UTF-8 bytes: the empty key, Z (5A), z (7A), then é (C3). The integers
// at the ends of the unsigned and signed 64-bit ranges must survive exactly, whereas 1E2 is a
// floating-point number and returns as 100.0.
TEST(ServerQueries, PassAnyJsonValueOnWithMembersSortedTheLastRepeatedKeyAndExactIntegers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([3,"x",null,true])", R"([3,"x",null,true])"},
      {R"("une chaîne")", R"("une chaîne")"},
      {"42", "42"},
      {R"({"b":1,"a":{"d":[],"c":false},"b":2})", R"({"a":{"c":false,"d":[]},"b":2})"},
      {R"({"é":1,"z":2,"Z":3,"":4})", R"({"":4,"Z":3,"z":2,"é":1})"},
      {R"({"max":18446744073709551615,"min":-9223372036854775808,"half":1.5,"hundred":1E2})",
       R"({"half":1.5,"hundred":100.0,"max":18446744073709551615,"min":-9223372036854775808})"},
      {" \r\n\t{ \"a\" : [ 1 , 2 ] }\n ", R"({"a":[1,2]})"},
      {std::string(128, '[') + std::string(128, ']'),
       std::string(128, '[') + std::string(128, ']')},
      // Brackets inside strings, after escaped quotes and backslashes, are not nesting.
      {R"({"a":"\\\")" + std::string(200, '[') + R"(\\","b":["{"]})",
       R"({"a":"\\\")" + std::string(200, '[') + R"(\\","b":["{"]})"},
  };
  for (const auto& [body, expected] : cases) {
    LocalHttpServer server([&](httplib::Server& routes) {
      routes.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        // Sent as text/plain: the answer is judged by its content, not by its declared type.
        response.set_content(body, "text/plain");
      });
    });
    EXPECT_EQ(answer_text(invoke("fetch_manifest", {{"baseUrl", server.base_url()}})), expected);
    EXPECT_EQ(answer_text(invoke("fetch_launcher_version", {{"baseUrl", server.base_url()}})),
              expected);
  }
}

// A missing key and a null value are told apart in the message; null is not treated as absent.
TEST(ServerQueries, RefuseAMissingOrMistypedAddress) {
  EXPECT_EQ(error_of(invoke("fetch_manifest", Json::object())),
            "invalid args `baseUrl` for command `fetch_manifest`: command fetch_manifest missing "
            "required key baseUrl");
  EXPECT_EQ(error_of(invoke("fetch_launcher_version", {{"baseUrl", nullptr}})),
            "invalid args `baseUrl` for command `fetch_launcher_version`: invalid type: null, "
            "expected a string");
}

TEST(ServerQueries, AStalledServerEndsEitherQueryOnceTheStallLimitHasPassed) {
  // Long enough to be measured reliably, short enough to wait out once for each case.
  const std::chrono::milliseconds limit(1500);
  net::Options options;
  options.stall_limit = limit;
  SlowServer silent;
  // This server supplies a full set of headers first, so the timeout strikes while the body is
  // read and the message changes from a sending error to a body error.
  SlowServer dripping("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n",
                      std::chrono::milliseconds(100));
  const std::string silent_url = silent.base_url() + "/api/manifest";
  const std::string version_url = silent.base_url() + "/api/launcher/version";
  struct Case {
    std::function<Result<core::Json>()> query;
    std::string text;
  };
  const std::vector<Case> cases{
      {[&] { return core::fetch_manifest(silent.base_url(), options); },
       "Serveur injoignable : error sending request for url (" + silent_url +
           "): operation timed out"},
      {[&] { return core::fetch_launcher_version(silent.base_url(), options); },
       "error sending request for url (" + version_url + "): operation timed out"},
      {[&] { return core::fetch_manifest(dripping.base_url(), options); },
       "Manifest invalide : request or response body error: operation timed out"},
  };
  for (const Case& stalled : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = stalled.query();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), stalled.text);
    // The lower bound catches a query that fails early for another reason; the upper one leaves
    // five seconds for a slow machine.
    EXPECT_GE(elapsed, limit);
    EXPECT_LT(elapsed, limit + std::chrono::seconds(5));
  }
}

TEST(ServerQueries, StopReadingAnEndlessAnswer) {
  std::atomic<std::size_t> sent{0};
  LocalHttpServer endless([&](httplib::Server& routes) {
    const auto forever = [&](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/json",
                                            [&](std::size_t, httplib::DataSink& sink) {
                                              // Spaces are valid before a JSON value, so no parser
                                              // could reject this body early; only the size limit
                                              // can end the read.
                                              const std::string block(1 << 16, ' ');
                                              sent += block.size();
                                              // The write fails once the client has closed the
                                              // connection, and returning that result ends the
                                              // otherwise endless provider.
                                              return sink.write(block.data(), block.size());
                                            });
    };
    routes.Get("/api/manifest", forever);
    routes.Get("/api/launcher/version", forever);
  });
  EXPECT_EQ(error_of(invoke("fetch_manifest", {{"baseUrl", endless.base_url()}})),
            "Manifest invalide : réponse de plus de 32 Mo");
  EXPECT_EQ(error_of(invoke("fetch_launcher_version", {{"baseUrl", endless.base_url()}})),
            "réponse de plus de 32 Mo");
  // Each read stopped soon after the limit (what the server had sent, less what sits in the
  // sockets' buffers).
  EXPECT_LT(sent.load(), 2 * core::LONGEST_ANSWER + 16'000'000);
}

}  // namespace
}  // namespace ornaway::testing
