/*
 * Checks how the state in `.ornaway.json` is parsed, laid out, stored and answered. The table
 * tests hand text or values straight to parse_state and format_state. The StateFile tests pass
 * through write_state and read_state in a temporary folder, and the last test reads a hand-written
 * file through the `get_installed` command. Parsing is strict and reading is lenient: a text that
 * parse_state refuses reads back as an empty state, and write_state keeps its bytes aside before
 * replacing it.
 */
#include "core/install_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/invoke.h"
#include "support/system_texts.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;

const InstalledPack viper{"Viper", 3, {"F-16C/A", "F-16C/B"}};

TEST(ParseState, AcceptsWhatTheFormatAllows) {
  struct Case {
    std::string text;
    InstalledState expected;
  };
  // Unknown members are skipped whole, even with a key repeated inside them, and an entry may be
  // an array in the order name, version, liveries. A repeated id keeps its last entry. Versions
  // span the signed 64-bit range; the lowest is spelled as a subtraction because
  // 9223372036854775808 does not fit a signed literal.
  const std::vector<Case> cases = {
      {"{}", {}},
      {" \t\r\n{}\n ", {}},
      {R"({"7":{"name":"Viper","version":3,"liveries":["F-16C/A","F-16C/B"]}})", {{"7", viper}}},
      {R"({"7":{"liveries":["F-16C/A","F-16C/B"],"extra":{"name":1,"name":2},"version":3,"name":"Viper"}})",
       {{"7", viper}}},
      {R"({"7":["Viper",3,["F-16C/A","F-16C/B"]]})", {{"7", viper}}},
      {R"({"7":{"name":"x","version":1,"liveries":[]},"7":{"name":"Viper","version":3,"liveries":["F-16C/A","F-16C/B"]}})",
       {{"7", viper}}},
      {R"({"abc":{"name":"é","version":-9223372036854775808,"liveries":[]}})",
       {{"abc", {"é", -9223372036854775807 - 1, {}}}}},
      {R"({"-5":{"name":"","version":9223372036854775807,"liveries":[]}})",
       {{"-5", {"", 9223372036854775807, {}}}}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_state(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

TEST(ParseState, AnyFlawEmptiesTheWholeState) {
  // A valid entry stands before most flaws, so a parser that kept what it had read so far would
  // fail here.
  const std::string good = R"("1":{"name":"a","version":1,"liveries":[]})";
  // Versions must be written as integers: 1e2 is refused although it equals 100, and
  // 9223372036854775808 is one past the largest. A known member may not repeat, even with the same
  // value. A form feed is not JSON whitespace, and \xC3 alone is an unfinished UTF-8 sequence.
  const std::vector<std::string> texts = {
      "",
      " \n",
      "\xEF\xBB\xBF{}",
      "[]",
      "null",
      "{} {}",
      "{}x",
      "{" + good + R"(,"2":{"name":"b","version":2.5,"liveries":[]}})",
      "{" + good + R"(,"2":{"name":"b","version":1e2,"liveries":[]}})",
      "{" + good + R"(,"2":{"name":"b","version":9223372036854775808,"liveries":[]}})",
      "{" + good + R"(,"2":{"name":"b","version":1}})",
      "{" + good + R"(,"2":{"name":"b","version":"1","liveries":[]}})",
      "{" + good + R"(,"2":{"name":null,"version":1,"liveries":[]}})",
      "{" + good + R"(,"2":{"name":"b","version":1,"liveries":[1]}})",
      "{" + good + R"(,"2":{"name":"b","name":"c","version":1,"liveries":[]}})",
      "{" + good + R"(,"2":{"name":"b","version":1,"liveries":[],"version":1}})",
      "{" + good + R"(,"2":["b",1]})",
      "{" + good + R"(,"2":"b"})",
      "{" + good + "\f}",
      "{\"1\":{\"name\":\"\xC3\",\"version\":1,\"liveries\":[]}}",
      "{" + good + ",}",
  };
  for (const std::string& text : texts) EXPECT_FALSE(parse_state(text).has_value()) << text;
}

TEST(FormatState, WritesTheIndentedLayout) {
  EXPECT_EQ(format_state({}), "{}");
  EXPECT_EQ(format_state({{"12", viper}, {"3", {"Tab\t\"é\"\x01", -1, {}}}}),
            "{\n"
            "  \"12\": {\n"
            "    \"name\": \"Viper\",\n"
            "    \"version\": 3,\n"
            "    \"liveries\": [\n"
            "      \"F-16C/A\",\n"
            "      \"F-16C/B\"\n"
            "    ]\n"
            "  },\n"
            "  \"3\": {\n"
            "    \"name\": \"Tab\\t\\\"é\\\"\\u0001\",\n"
            "    \"version\": -1,\n"
            "    \"liveries\": []\n"
            "  }\n"
            "}");
}

TEST(StateFile, WriteCreatesTheFolderAndReadsBack) {
  TemporaryFolder root;
  const auto liveries = root / "DCS/Liveries";
  const InstalledState state = {{"7", viper}, {"x", {"Autre", 1, {}}}};
  ASSERT_TRUE(write_state(liveries, state).has_value());
  EXPECT_EQ(read_text(liveries / ".ornaway.json"), format_state(state));
  EXPECT_EQ(read_state(liveries), state);

  // An empty state is still written, as "{}", rather than deleting the file. Replacing a valid
  // file leaves neither a temporary file nor a backup behind.
  ASSERT_TRUE(write_state(liveries, {}).has_value());
  EXPECT_EQ(read_text(liveries / ".ornaway.json"), "{}");
  EXPECT_FALSE(std::filesystem::exists(liveries / ".ornaway.json.tmp"));
  EXPECT_FALSE(std::filesystem::exists(liveries / ".ornaway.json.bak"));
}

TEST(StateFile, ReadingNeverFails) {
  TemporaryFolder root;
  EXPECT_TRUE(read_state(root / "missing").empty());
  // A folder sits where the file should be, so the path exists but holds no text to read.
  std::filesystem::create_directories(root / "dir/.ornaway.json");
  EXPECT_TRUE(read_state(root / "dir").empty());
  write_text(root / "bad/.ornaway.json", "{\"1\":");
  EXPECT_TRUE(read_state(root / "bad").empty());
}

TEST(StateFile, AnUnreadableStateIsKeptAsideBeforeItIsReplaced) {
  TemporaryFolder root;
  const auto liveries = root.path();
  // Version 2.5 makes the whole text unreadable, yet it still names a livery that only the backup
  // will preserve.
  const std::string damaged = R"({"1":{"name":"a","version":2.5,"liveries":["F-16C/Old"]}})";
  write_text(liveries / ".ornaway.json", damaged);
  ASSERT_TRUE(write_state(liveries, {{"7", viper}}).has_value());
  EXPECT_EQ(read_text(liveries / ".ornaway.json.bak"), damaged);
  EXPECT_EQ(read_state(liveries), (InstalledState{{"7", viper}}));

  // A valid file is simply replaced; the earlier backup stays as it was.
  ASSERT_TRUE(write_state(liveries, {}).has_value());
  EXPECT_EQ(read_text(liveries / ".ornaway.json.bak"), damaged);
}

TEST(StateFile, WriteFailuresCarryTheSystemText) {
  TemporaryFolder root;
  write_text(root / "file", "x");
  // The parent is a regular file, so the folder cannot be created beneath it.
  const auto result = write_state(root / "file/Liveries", {});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(testing::is_system_text(result.error(), testing::SystemFailure::not_a_directory));
}

TEST(GetInstalled, AnswersTheStateAsCompactJson) {
  TemporaryFolder root;
  EXPECT_EQ(testing::invoke("get_installed", {{"liveriesDir", root.path().string()}}).answer,
            bridge::Json::object());
  // Member order, spacing and the unknown `x` differ from the answer below, which shows that the
  // command rebuilds the JSON from the parsed state instead of passing the file through.
  write_text(root / ".ornaway.json",
             R"({ "7" : { "liveries" : ["F-16C/A"], "version" : 3, "name" : "Viper", "x": 1 } })");
  const auto answer =
      testing::invoke("get_installed", {{"liveriesDir", root.path().string()}}).answer;
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(bridge::to_compact_text(*answer),
            R"({"7":{"name":"Viper","version":3,"liveries":["F-16C/A"]}})");

  // A null argument and an absent one are both refused, with different texts.
  EXPECT_EQ(testing::invoke("get_installed", {{"liveriesDir", nullptr}}).answer.error(),
            "invalid args `liveriesDir` for command `get_installed`: invalid type: null, expected "
            "a string");
  EXPECT_EQ(testing::invoke("get_installed").answer.error(),
            "invalid args `liveriesDir` for command `get_installed`: command get_installed missing "
            "required key liveriesDir");
}

}  // namespace
}  // namespace ornaway::core
