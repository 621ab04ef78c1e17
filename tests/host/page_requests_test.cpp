// Which addresses are the program's own page, and what the webview gets for each request.

#include "host/page_requests.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ornaway::host {
namespace {

// It carries no trailing slash, so the cases can put a slash, a query, a fragment or a foreign
// ending right behind the host name.
constexpr std::string_view origin = "https://ornaway.localhost";

// Beginning with the origin is not enough: the next character must be a slash, a question mark or
// a hash, or the address must end there. A dot, a colon or an at sign in that place leads to
// another host or port.
TEST(OwnPage, IsTheOriginItselfFollowedByAPathAQueryOrAFragmentOnly) {
  const struct {
    std::string_view address;
    bool own;
  } cases[] = {
      {"https://ornaway.localhost", true},
      {"https://ornaway.localhost/", true},
      {"https://ornaway.localhost/index.html", true},
      {"https://ornaway.localhost?x=1", true},
      {"https://ornaway.localhost#top", true},
      {"https://ornaway.localhost.example.org/", false},  // a longer host name
      {"https://ornaway.localhost:8443/", false},         // another port is another origin
      {"https://ornaway.localhost@example.org/", false},  // user information, another host
      {"http://ornaway.localhost/", false},
      {"https://example.org/https://ornaway.localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [address, own] : cases) {
    EXPECT_EQ(is_own_page(address, origin), own) << address;
  }
  // Every text begins with an empty text, so a plain prefix check would accept this address.
  EXPECT_FALSE(is_own_page("https://ornaway.localhost/", "")) << "an empty origin owns nothing";
}

TEST(AnswerRequest, ServesTheOwnOriginsPathsAndAnswers404ForEverythingElse) {
  std::vector<std::string> asked;
  const ContentSource content = [&asked](std::string_view path) -> std::optional<Resource> {
    // The path is noted before it is looked up, so a path without content shows in the list too.
    asked.emplace_back(path);
    if (path == "/" || path == "/style.css") {
      return Resource{"bytes of " + std::string(path), "text/css"};
    }
    return std::nullopt;
  };
  const struct {
    std::string_view address;
    int status;
    std::string_view body;
  } cases[] = {
      {"https://ornaway.localhost", 200, "bytes of /"},
      {"https://ornaway.localhost/", 200, "bytes of /"},
      {"https://ornaway.localhost/style.css?v=2#x", 200, "bytes of /style.css"},
      {"https://ornaway.localhost?v=2", 200, "bytes of /"},
      {"https://ornaway.localhost/missing.js", 404, "Not Found"},
      {"https://example.org/style.css", 404, "Not Found"},
  };
  // The query and the fragment are cut before the content is asked, so "/style.css?v=2#x" arrives
  // there as "/style.css", and an address without a path arrives as "/". The order of the cases
  // fixes the order of the paths compared below.
  for (const auto& [address, status, body] : cases) {
    SCOPED_TRACE(address);
    const PageAnswer answer = answer_request(address, origin, content);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.resource.bytes, body);
    if (status == 404) {
      EXPECT_EQ(answer.reason, "Not Found");
      EXPECT_EQ(answer.resource.mime_type, "text/plain");
    }
  }
  // Another origin's request never reaches the content.
  EXPECT_EQ(asked, (std::vector<std::string>{"/", "/", "/style.css", "/", "/missing.js"}));
}

TEST(AnswerRequest, AnswersNotFoundWhenTheContentSourceThrows) {
  // The exception must stop inside answer_request and become the same answer as a path without
  // content.
  const ContentSource broken = [](std::string_view) -> std::optional<Resource> {
    throw std::runtime_error("unreadable");
  };
  const PageAnswer answer = answer_request("https://ornaway.localhost/", origin, broken);
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.resource.bytes, "Not Found");
}

}  // namespace
}  // namespace ornaway::host
