#include "net/validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ornaway::net {
namespace {

using namespace std::string_literals;

TEST(RangeValidator, KeepsOnlyAStrongEntityTagOrAnHttpDate) {
  struct Case {
    std::string etag;
    std::string last_modified;
    std::string kept;
  };
  const std::string date = "Wed, 16 Dec 2026 04:00:00 GMT";
  const std::vector<Case> cases = {
      {"\"v1\"", date, "\"v1\""},
      {"\"\"", "", "\"\""},
      {"\"caf\xC3\xA9!#~\"", "", "\"caf\xC3\xA9!#~\""},
      // A weak tag may not guard a range, nor may the date when a tag exists.
      {"W/\"v1\"", date, ""},
      {"w/\"v1\"", date, ""},
      {"\"a\rX-Injected: 1\"", date, ""},
      {"\"a\r\nX-Injected: 1\"", "", ""},
      {"\"a b\"", "", ""},
      {"\"a\"b\"", "", ""},
      {"\"a\0b\""s, "", ""},
      {"\"a\x7F\"", "", ""},
      {"v1", date, ""},
      {"\"v1", "", ""},
      {"\"", "", ""},
      {"", date, date},
      {"", "Sun, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"", "Sunday, 06-Nov-94 08:49:37 GMT", ""},
      {"", "Sun Nov  6 08:49:37 1994", ""},
      {"", "Sun, 06 Nov 1994 08:49:37 GMT\r\nX-Injected: 1", ""},
      {"", "Sun, 06 Nov 1994 08:49:37 UTC", ""},
      {"", "Sun, 6 Nov 1994 08:49:37 GMT", ""},
      {"", "Xyz, 06 Nov 1994 08:49:37 GMT", ""},
      {"", "Sun, 06 Foo 1994 08:49:37 GMT", ""},
      {"", "Sun, 06 Nov 1994 08-49-37 GMT", ""},
      {"", "yesterday", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    head.etag = c.etag;
    head.last_modified = c.last_modified;
    EXPECT_EQ(range_validator(head), c.kept) << c.etag << " | " << c.last_modified;
    EXPECT_EQ(is_range_validator(c.etag), c.kept == c.etag && !c.etag.empty()) << c.etag;
  }
}

}  // namespace
}  // namespace ornaway::net
