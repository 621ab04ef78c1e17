/*
 * Checks core::compact_json against nlohmann_compact_json, which serves as the reference for both
 * the text written and the texts refused. A table of hand-picked cases covers the edges, and
 * RandomDocument then supplies 5000 generated documents, some of them damaged. shown() maps a
 * refusal to a fixed word, so one comparison covers both outcomes and prints them on failure. The
 * table also states acceptance, and sometimes the exact output, by itself, which catches a mistake
 * that both writers share.
 */
#include "core/compact_json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/nlohmann_compact_json.h"

namespace ornaway::testing {
namespace {

using namespace std::string_literals;

// `depth` counts repeats of `open`, not levels: 64 repeats of an opening that holds both a bracket
// and a brace nest 128 deep.
std::string nested(int depth, std::string_view open, std::string_view inside,
                   std::string_view close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inside;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Members enough that their object is put in order through a copy, in reverse order and with
// some keys repeated.
std::string many_members() {
  // i runs from 40 down to 1, so keys k1 to k15 come twice and 25 distinct keys remain. k15 is
  // first given [40] and later [15], and the later value must win.
  std::string text = "{";
  for (int i = 40; i > 0; --i) {
    text += "\"k" + std::to_string(i % 25) + "\":[" + std::to_string(i) + "],";
  }
  text.back() = '}';
  return text;
}

// No JSON text begins with a parenthesis, so the word for a refusal can't be mistaken for output.
std::string shown(const std::optional<std::string>& text) { return text ? *text : "(refused)"; }

struct Case {
  std::string text;
  bool accepted;
  std::string expected = {};  // the text written, when the case spells it out
};

// A repeated key keeps only its last value, whole and not merged: when x holds b and a first and f
// and e later, just e and f are left. Keys are compared after decoding, so an escaped a and a
// plain one are the same key. Nesting ends at 128 levels: 128 brackets pass and 129 fail, and 127
// objects around an empty array pass where 128 fail.
TEST(CompactJson, WritesWhatNlohmannJsonWroteForEveryTrickyText) {
  // -0 is read as an integer and loses its sign, but -0.0 keeps it. A number too large for a
  // double, such as 1e400, is refused, whereas 1e-400 is too small and still accepted. Texts that
  // hold a NUL need the s suffix, as a plain literal would be cut off there.
  const std::vector<Case> cases = {
      // Members: byte order of the keys, the last of a repeated key, escapes decoded first.
      {R"({"b":1,"a":{"d":[],"c":false},"b":2})", true, R"({"a":{"c":false,"d":[]},"b":2})"},
      {R"({"a":1,"b":2,"a":3,"b":4,"a":{"x":[5]}})", true, R"({"a":{"x":[5]},"b":4})"},
      {R"({"a":[1,{"z":1,"y":2}],"a":{"z":1,"y":2,"z":3}})", true, R"({"a":{"y":2,"z":3}})"},
      {R"({"é":1,"z":2,"Z":3,"":4,"😀":5,"ﬀ":6})", true},
      {R"({"\n":1,"\t":2,"\"":3,"\\":4,"a":5,"\u0000":6,"\u001f":7})", true},
      {R"({"\u0061":1,"a":2,"\/":3})", true, R"({"/":3,"a":2})"},
      {R"({"a\"b":1,"a":2,"a\\":3,"a#":4})", true},
      {R"({"x":{"b":0,"a":0},"y":{"d":0,"c":0},"x":{"f":0,"e":0}})", true},
      // Strings: only quotes, backslashes and control characters escaped.
      {R"("\u00e9\u20AC\ud83d\ude00 é€😀")", true, R"("é€😀 é€😀")"},
      {R"("\b\f\n\r\t\u0001\u001F\u007f\u0000 \/ \" \\")", true,
       "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\\u0000 / \\\" \\\\\""},
      {"\"\xF4\x8F\xBF\xBF \xEF\xBF\xBF \xC2\x80 \x7F\"", true},
      {R"("\uDBFF\uDFFF")", true},
      // Numbers: 64-bit integers exact, everything else the nearest double.
      {"[0,-0,0.0,-0.0,1E2,1e+2,1e-2,1.5,-1.5e-7,0.1,1e15,1e16,1e21,123.456e5]", true,
       "[0,0,0.0,-0.0,100.0,100.0,0.01,1.5,-1.5e-07,0.1,1e+15,1e+16,1e+21,12345600.0]"},
      {"[18446744073709551615,18446744073709551616,9223372036854775808,"
       "-9223372036854775808,-9223372036854775809,123456789012345678901234567890]",
       true},
      {"[1e308,1.7976931348623157e308,2.2250738585072014e-308,1e-320,5e-324,1e-400,-1e-400]", true},
      {"[1.00000000000000011102230246251565404236316680908203125,0.30000000000000004]", true},
      {" \t\r\n[ 1 , { } , [ ] , { \"a\" : null } , true , false ]\n ", true},
      // Longer than what it was read from, with no white space to spare.
      {"[1e5,1e-5,5E2]", true, "[100000.0,1e-05,500.0]"},
      {R"({"b":1e5,"a":1e1,"b":2e1})", true, R"({"a":10.0,"b":20.0})"},
      {many_members(), true},
      {"42", true},
      {R"("une chaîne")", true},
      {"null", true},
      {nested(128, "[", "", "]"), true},
      {nested(127, "{\"a\":", "[]", "}"), true},
      {nested(64, "[{\"k\":", "0", "}]"), true},
      {R"({"a":"\\\")" + std::string(200, '[') + R"(\\","b":["{"]})", true},
      // Refused.
      {"", false},
      {" \n", false},
      {"\xEF\xBB\xBF{}", false},
      {"{} {}", false},
      {"1 2", false},
      {"[1]x", false},
      {"nullx", false},
      // nlohmann::json takes a NUL character after the value for the end of the text.
      {"[1] \0 garbage"s, true, "[1]"},
      {"[1\0]"s, false},
      {"\0"s, false},
      {"[1] // note", false},
      {nested(129, "[", "", "]"), false},
      {nested(128, "{\"a\":", "[]", "}"), false},
      {nested(65, "[{\"k\":", "0", "}]"), false},
      {"\"\xC3\x28\"", false},
      {"\"\xC0\xAF\"", false},
      {"\"\xE0\x80\xAF\"", false},
      {"\"\xED\xA0\x80\"", false},
      {"\"\xF4\x90\x80\x80\"", false},
      {"\"\xF5\x80\x80\x80\"", false},
      {"\"\xE2\x82\"", false},
      {"\"\x80\"", false},
      {"\"\xFF\"", false},
      {R"("\ud800")", false},
      {R"("\udc00")", false},
      {R"("\ud800\u0041")", false},
      {R"("\ud800x")", false},
      {R"("\x")", false},
      {R"("\u12")", false},
      {R"("\u12G4")", false},
      {"\"a\x01z\"", false},
      {"\"a\tz\"", false},
      {"\"open", false},
      {"[1,2", false},
      {R"({"a":1)", false},
      {"[01]", false},
      {"[-]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[+1]", false},
      {"[1e400]", false},
      {"[-1e400]", false},
      {"[1" + std::string(400, '0') + "]", false},
      {"[NaN]", false},
      {"[Infinity]", false},
      {"[0x10]", false},
      {"[--1]", false},
      {"[tru]", false},
      {"[True]", false},
      {R"({"a"})", false},
      {R"({"a":1,})", false},
      {"[1,]", false},
      {"{,}", false},
      {"{1:2}", false},
      {"{'a':1}", false},
      {R"({"a" 1})", false},
  };
  for (const Case& tricky : cases) {
    const auto written = core::compact_json(tricky.text);
    EXPECT_EQ(shown(written), shown(nlohmann_compact_json(tricky.text))) << tricky.text;
    EXPECT_EQ(written.has_value(), tricky.accepted) << tricky.text;
    if (!tricky.expected.empty()) {
      EXPECT_EQ(shown(written), tricky.expected) << tricky.text;
    }
  }
}

// Random documents with few distinct keys (so members repeat and come out of order), every kind
// of string and number, random white space, and now and then a byte changed, dropped or cut.
class RandomDocument {
 public:
  // One seed repeats the same documents only with the same standard library, since how the
  // distribution maps the engine's numbers is left to each implementation.
  explicit RandomDocument(unsigned seed) : m_random(seed) {}

  // About one document in three is damaged, and some of those may remain valid JSON.
  std::string next() {
    std::string text;
    value(text, 0);
    if (pick(3) == 0) damage(text);
    return text;
  }

 private:
  // `count` must be at least 1: at 0 the upper bound would wrap round to the largest size.
  std::size_t pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
  }

  void space(std::string& text) {
    static const std::vector<std::string> spaces = {"", "", "", " ", "\n\t", "\r\n  "};
    text += spaces[pick(spaces.size())];
  }

  // Serves for keys as well as values. Each piece is valid inside a string by itself, with the
  // surrogate pair kept whole in one piece, so a refusal has to come from damage(). Plain and
  // escaped spellings of one letter decode alike and so make repeated keys.
  void string(std::string& text) {
    static const std::vector<std::string> pieces = {
        "a",       "b",    "ab",   "B",       "é",       "😀",       "\\n",         "\\t",
        "\\\"",    "\\\\", "\\/",  "\\u0000", "\\u001f", "\\u00e9", "\\u0061",     "\\ud83d\\ude00",
        "\\u007F", " ",    "\x7F", "\\b",     "\\f",     "\\r",     "\xEF\xBF\xBD"};
    text += '"';
    const std::size_t count = pick(4);
    for (std::size_t i = 0; i < count; ++i) text += pieces[pick(pieces.size())];
    text += '"';
  }

  void value(std::string& text, int depth) {
    static const std::vector<std::string> numbers = {"0",
                                                     "-0",
                                                     "7",
                                                     "-12",
                                                     "1.5",
                                                     "-0.0",
                                                     "1e2",
                                                     "2E-3",
                                                     "1e300",
                                                     "1e-320",
                                                     "18446744073709551615",
                                                     "18446744073709551616",
                                                     "-9223372036854775809",
                                                     "0.1",
                                                     "3.14159",
                                                     "1e22",
                                                     "123e-20"};
    // At depths 0 to 4 two kinds in five are containers; from depth 5 on only strings, numbers and
    // literals are picked, which ends the recursion after at most five nested levels.
    const std::size_t kind = depth >= 5 ? 2 + pick(3) : pick(5);
    if (kind == 0 || kind == 1) {
      const bool object = kind == 0;
      text += object ? '{' : '[';
      space(text);
      // Up to 23 members at the top but only 4 deeper down, which limits the text's growth while
      // an outer object can get many keys to reorder. Zero gives an empty container.
      const std::size_t count = pick(depth == 0 ? 24 : 5);
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        space(text);
        if (object) {
          string(text);
          space(text);
          text += ':';
          space(text);
        }
        value(text, depth + 1);
        space(text);
      }
      text += object ? '}' : ']';
    } else if (kind == 2) {
      string(text);
    } else if (kind == 3) {
      text += numbers[pick(numbers.size())];
    } else {
      static const std::vector<std::string> literals = {"true", "false", "null"};
      text += literals[pick(literals.size())];
    }
  }

  void damage(std::string& text) {
    static const std::string bytes = "{}[],:\"\\ 0-.eE\x01\x80\xC3\xED\xFF";
    // `at` may equal the size, one past the last byte: insertion then appends, erasure is skipped
    // and cutting changes nothing. At 0, cutting leaves nothing.
    const std::size_t at = pick(text.size() + 1);
    switch (pick(3)) {
      case 0:
        text.insert(at, 1, bytes[pick(bytes.size())]);
        break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      default:
        text.resize(at);
    }
  }

  std::mt19937 m_random;
};

TEST(CompactJson, AgreesWithNlohmannJsonOnThousandsOfRandomDocuments) {
  // A single generator runs through all rounds, so a change to the picks made for one document
  // alters the later ones too.
  RandomDocument documents(13);
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string text = documents.next();
    const auto written = core::compact_json(text);
    ASSERT_EQ(shown(written), shown(nlohmann_compact_json(text))) << text;
    ++(written ? accepted : refused);
  }
  // Both paths were exercised in earnest.
  EXPECT_GT(accepted, 1000);
  // About a third of 5000 documents, some 1667, are damaged; the bound leaves room for damage that
  // happens to keep the text valid.
  EXPECT_GT(refused, 500);
}

}  // namespace
}  // namespace ornaway::testing
