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
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(net::request_url(address), std::unexpected(expected)) << address;
  }
}

}  // namespace
}  // namespace ornaway::testing
