#include <gtest/gtest.h>

#include "net/http_get.h"

namespace ornaway::testing {
namespace {

TEST(StatusText, GivesTheCodeAndItsReasonPhraseOrSaysThePhraseIsUnknown) {
  const std::vector<std::pair<long, std::string>> cases = {
      {404, "404 Not Found"},
      {503, "503 Service Unavailable"},
      {301, "301 Moved Permanently"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {511, "511 Network Authentication Required"},
      {299, "299 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {306, "306 <unknown status code>"},
  };
  for (const auto& [status, expected] : cases) EXPECT_EQ(net::status_text(status), expected);
}

}  // namespace
}  // namespace ornaway::testing
