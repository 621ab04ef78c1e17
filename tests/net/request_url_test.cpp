#include "net/request_url.h"

#include <gtest/gtest.h>

namespace ornaway::testing {
namespace {

TEST(RequestUrl, WritesTheAddressOutAsTheClientRequestsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:8080/api/manifest", "http://127.0.0.1:8080/api/manifest"},
      {"HTTPS://Packs.Example.ORG/api/manifest", "https://packs.example.org/api/manifest"},
      {"http://example.org:80/api", "http://example.org/api"},
      {"https://example.org:443/api", "https://example.org/api"},
      {"https://example.org:8443/api", "https://example.org:8443/api"},
      {"  http://example.org/prefix /api\n", "http://example.org/prefix%20/api"},
      {"http://[::1]:9000/api", "http://[::1]:9000/api"},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(net::request_url(address), expected) << address;
  }
}

TEST(RequestUrl, RefusesAddressesThatAreNotAbsoluteWebAddresses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "builder error"},
      {"/api/manifest", "builder error"},
      {"//example.org/api", "builder error"},
      {"http://exa mple.org/api", "builder error"},
      {"http://example.org:99999/api", "builder error"},
      {"FTP://Example.org/api", "builder error for url (ftp://example.org/api)"},
      {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
      {"localhost:8080/api", "builder error for url (localhost:8080/api)"},
      {"ftp://alice:s3cret@example.org/api", "builder error for url (ftp://alice@example.org/api)"},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(net::request_url(address), std::unexpected(expected)) << address;
  }
}

TEST(RequestUrl, ShowsNoPasswordInTheAddressOfAnError) {
  EXPECT_EQ(net::shown_url("https://alice:s3cret@example.org/api"),
            "https://alice@example.org/api");
  EXPECT_EQ(net::shown_url("https://:s3cret@example.org/api"), "https://example.org/api");
  EXPECT_EQ(net::shown_url("https://alice@example.org/api"), "https://alice@example.org/api");
  EXPECT_EQ(net::shown_url("http://127.0.0.1:8080/api"), "http://127.0.0.1:8080/api");
}

}  // namespace
}  // namespace ornaway::testing
