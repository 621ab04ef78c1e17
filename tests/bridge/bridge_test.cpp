/*
 * Drives the bridge as a page would, by handing it JSON messages and comparing what comes out of
 * its outbox. A message carries an id, a command name and arguments; the bridge finds the command,
 * decodes the arguments, runs the handler at once or through the asynchronous runner, and sends an
 * answer with the same id. The fixture records answers and events in one list and holds jobs back
 * until a test runs them. Commands must be added before they are called, and many expected errors
 * are compared word for word, so their wording is part of the contract.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ornaway::bridge {
namespace {

// A bridge whose outbox keeps every message and whose asynchronous jobs wait in a queue until
// the test runs them, so that "answered inside the dispatch" can be told from "answered later".
class BridgeTest : public ::testing::Test {
 protected:
  // Both callbacks capture this and write into the fixture's lists. Parsing each outgoing message
  // also makes a test fail if the bridge sends text that is not JSON.
  BridgeTest()
      : bridge(
            "0.3.1", [this](std::string message) { sent.push_back(Json::parse(message)); },
            [this](std::function<void()> job) { queued.push_back(std::move(job)); }) {}

  // Sends one invocation under a fresh id, counted from 1, and looks for the answer with that id.
  // Events share the list but have no id at the top, hence the contains check before the lookup. A
  // null result means no answer has arrived, as for a job still queued; an answer whose value is
  // null is still an object with "ok".
  Json call(std::string_view command, const Json& arguments = Json::object()) {
    const std::uint64_t id = next_id++;
    bridge.receive(to_compact_text(Json{{"id", id}, {"cmd", command}, {"args", arguments}}));
    for (const Json& message : sent) {
      if (message.contains("id") && message["id"] == id) return message;
    }
    return nullptr;
  }

  void run_queued() {
    // The queue is moved out before anything runs, so a job that queues another one does not
    // disturb this loop; the new job waits for the next call.
    auto jobs = std::move(queued);
    queued.clear();
    for (auto& job : jobs) job();
  }

  // The lists are declared before the bridge, so they are built before it and destroyed after it,
  // and its callbacks do not outlive what they write to.
  std::vector<Json> sent;
  std::vector<std::function<void()>> queued;
  Bridge bridge;
  std::uint64_t next_id = 1;
};

// Builds the full failed answer, so comparing with it also proves that no further member, such as
// a value, was sent.
Json failure(std::uint64_t id, std::string text) {
  return Json{{"id", id}, {"ok", false}, {"error", std::move(text)}};
}

TEST_F(BridgeTest, UnknownNamesReachNoHandler) {
  int calls = 0;
  bridge.add_command<>("get_installed", Runs::on_ui_thread, {}, [&]() -> Answer {
    ++calls;
    return Json::object();
  });
  EXPECT_EQ(call("nope"), failure(1, "Command nope not found"));
  EXPECT_EQ(call("Get_installed"), failure(2, "Command Get_installed not found"));
  // The trailing space belongs to the name that was asked for, which is why the text has two
  // spaces before "not found". Names are matched exactly, without trimming or folding case.
  EXPECT_EQ(call("get_installed "), failure(3, "Command get_installed  not found"));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(call("get_installed")["value"], Json::object());
  EXPECT_EQ(calls, 1);
}

TEST_F(BridgeTest, SynchronousCommandsAnswerInsideTheDispatch) {
  bridge.add_command<std::string>("echo", Runs::on_ui_thread, {"liveriesDir"},
                                  [](const std::string& text) -> Answer { return Json(text); });
  bridge.add_command<>("nothing", Runs::on_ui_thread, {}, []() -> Answer { return nullptr; });
  // The compact text is compared here to pin the written form: the backslash is escaped, while é
  // goes out as it is.
  EXPECT_EQ(to_compact_text(call("echo", {{"liveriesDir", "C:\\été"}})),
            R"({"id":1,"ok":true,"value":"C:\\été"})");
  EXPECT_EQ(to_compact_text(call("nothing")), R"({"id":2,"ok":true,"value":null})");
  // Commands on the UI thread must not pass through the asynchronous runner, so no job may be left
  // waiting.
  EXPECT_TRUE(queued.empty());
}

TEST_F(BridgeTest, AsynchronousCommandsAnswerWhenTheirJobRuns) {
  bridge.add_command<std::string>("fetch", Runs::on_async_pool, {"baseUrl"},
                                  [](const std::string& url) -> Answer {
                                    return std::unexpected("Serveur injoignable : " + url);
                                  });
  // Null here means that receive returned without answering; the one job counted next holds the
  // work, and the answer appears only once run_queued has run it.
  EXPECT_EQ(call("fetch", {{"baseUrl", "x"}}), nullptr);
  ASSERT_EQ(queued.size(), 1u);
  run_queued();
  EXPECT_EQ(sent.back(), failure(1, "Serveur injoignable : x"));
}

// Uses its own bridge instead of the fixture, because the fixture parses each message and would
// lose the exact text. The runner here calls the job at once, so even an asynchronous command has
// answered when receive returns.
TEST(BridgeTextAnswers, GoOutAsWrittenAndReadBackWithoutParsingTheValue) {
  std::vector<std::string> messages;
  Bridge bridge(
      "0.3.1", [&](std::string message) { messages.push_back(std::move(message)); },
      [](std::function<void()> job) { job(); });
  // Members out of order on purpose: the bridge neither reads nor rewrites the text.
  const std::string text = R"({"b":[1,2.5],"a":"é \"q\" \\"})";
  bridge.add_command<std::string>("manifest", Runs::on_async_pool, {"baseUrl"},
                                  [&](const std::string& base_url) -> TextAnswer {
                                    if (base_url.empty()) {
                                      return std::unexpected("Manifest invalide : \"vide\" é");
                                    }
                                    return JsonText{text};
                                  });
  struct Case {
    Json arguments;
    std::string message;
    // What read_answer should give as the value: the JSON text on success, or the decoded error
    // message on failure.
    std::expected<std::string, std::string> read;
  };
  // The ids 1 to 3 are written into the expected messages, so the cases must stay in this order.
  // In the third, the number is refused while the arguments are decoded, so the handler is not
  // reached.
  const std::vector<Case> cases = {
      {{{"baseUrl", "http://x"}}, R"({"id":1,"ok":true,"value":)" + text + "}", text},
      {{{"baseUrl", ""}},
       R"({"id":2,"ok":false,"error":"Manifest invalide : \"vide\" é"})",
       std::unexpected("Manifest invalide : \"vide\" é")},
      {{{"baseUrl", 3}},
       R"({"id":3,"ok":false,"error":"invalid args `baseUrl` for command `manifest`: invalid )"
       R"(type: integer `3`, expected a string"})",
       std::unexpected("invalid args `baseUrl` for command `manifest`: invalid type: integer "
                       "`3`, expected a string")},
  };
  std::uint64_t id = 1;
  for (const Case& invocation : cases) {
    bridge.receive(
        to_compact_text(Json{{"id", id}, {"cmd", "manifest"}, {"args", invocation.arguments}}));
    ASSERT_EQ(messages.size(), id);
    EXPECT_EQ(messages.back(), invocation.message);
    // There are two levels of result: the outer one tells whether the message is an answer at all,
    // the inner one whether the command succeeded. A failed command is therefore still read
    // successfully.
    const auto read = Bridge::read_answer(messages.back());
    ASSERT_TRUE(read) << messages.back();
    EXPECT_EQ(read->id, id);
    if (invocation.read) {
      EXPECT_EQ(read->value, std::string_view(*invocation.read));
    } else {
      EXPECT_EQ(read->value, std::unexpected(invocation.read.error()));
    }
    ++id;
  }
  bridge.receive(to_compact_text(Json{{"id", 9}, {"cmd", "plugin:app|version"}}));
  const auto version = Bridge::read_answer(messages.back());
  ASSERT_TRUE(version);
  EXPECT_EQ(version->id, 9u);
  // The quotes are part of the expected value, since read_answer hands back the JSON text and not
  // the string it stands for.
  EXPECT_EQ(version->value, std::string_view(R"("0.3.1")"));
  // An event is not an answer, even when its payload has an id of its own.
  EXPECT_FALSE(Bridge::read_answer(R"({"event":"pack-progress","payload":{"id":1}})"));
}

TEST_F(BridgeTest, HandlerExceptionsStillGiveOneAnswer) {
  bridge.add_command<>("boom", Runs::on_ui_thread, {},
                       []() -> Answer { throw std::runtime_error("plus de mémoire"); });
  EXPECT_EQ(call("boom"), failure(1, "erreur interne : plus de mémoire"));
  // The exception becomes the one answer; a second message for the same id would fail here.
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(BridgeTest, ArgumentsAreTakenKeyByKeyInTableOrder) {
  int calls = 0;
  // Types and names are paired by position: packId is the signed integer and liveriesDir the
  // string.
  bridge.add_command<std::int64_t, std::string>("uninstall_pack", Runs::on_ui_thread,
                                                {"packId", "liveriesDir"},
                                                [&](std::int64_t, const std::string&) -> Answer {
                                                  ++calls;
                                                  return nullptr;
                                                });
  struct Case {
    Json arguments;
    std::string error;
  };
  const std::string prefix = "invalid args `packId` for command `uninstall_pack`: ";
  // The first argument at fault in table order is the one reported: with liveriesDir set to 3 and
  // packId absent, the error names packId. A number of the right kind but out of range, such as
  // 2^63, gives "invalid value", while a wrong kind gives "invalid type".
  const std::vector<Case> cases = {
      {Json::object(), prefix + "command uninstall_pack missing required key packId"},
      {{{"liveriesDir", 3}}, prefix + "command uninstall_pack missing required key packId"},
      {{{"packId", 7}},
       "invalid args `liveriesDir` for command `uninstall_pack`: command uninstall_pack missing "
       "required key liveriesDir"},
      {{{"packId", 7}, {"liveriesDir", nullptr}},
       "invalid args `liveriesDir` for command `uninstall_pack`: invalid type: null, expected a "
       "string"},
      {{{"packId", "7"}, {"liveriesDir", "L"}},
       prefix + "invalid type: string \"7\", expected i64"},
      {{{"packId", 2.5}, {"liveriesDir", "L"}},
       prefix + "invalid type: floating point `2.5`, expected i64"},
      {{{"packId", nullptr}, {"liveriesDir", "L"}}, prefix + "invalid type: null, expected i64"},
      {{{"packId", true}, {"liveriesDir", "L"}},
       prefix + "invalid type: boolean `true`, expected i64"},
      {{{"packId", Json::array()}, {"liveriesDir", "L"}},
       prefix + "invalid type: sequence, expected i64"},
      {{{"packId", 9223372036854775808ull}, {"liveriesDir", "L"}},
       prefix + "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("uninstall_pack", c.arguments)["error"], c.error) << c.arguments.dump();
  }
  EXPECT_EQ(calls, 0);
  // The lowest signed 64-bit number is written as a subtraction because 9223372036854775808 does
  // not fit a signed literal. The empty string counts as a present, valid argument.
  EXPECT_TRUE(
      call("uninstall_pack", {{"packId", -9223372036854775807ll - 1}, {"liveriesDir", ""}})["ok"]);
  EXPECT_EQ(calls, 1);
}

TEST_F(BridgeTest, IntegersWithFractionOrExponentAreMismatches) {
  std::vector<std::int64_t> seen;
  bridge.add_command<std::int64_t>("take", Runs::on_ui_thread, {"packId"},
                                   [&](std::int64_t value) -> Answer {
                                     seen.push_back(value);
                                     return nullptr;
                                   });
  // The numbers arrive as the page's text, so that 1.0 and 1e3 keep their written form.
  const auto send = [&](std::string_view number) {
    bridge.receive(R"({"id":99,"cmd":"take","args":{"packId":)" + std::string(number) + "}}");
    return sent.back();
  };
  EXPECT_EQ(send("1.0")["ok"], false);
  EXPECT_EQ(send("1e3")["ok"], false);
  EXPECT_EQ(send("-0")["ok"], true);
  EXPECT_EQ(send("9223372036854775807")["ok"], true);
  EXPECT_EQ(send("-9223372036854775809")["ok"], false);
  // Just the two accepted numbers reached the handler, and -0 arrived as plain 0.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 9223372036854775807}));
}

TEST_F(BridgeTest, UnsignedAndListArguments) {
  bridge.add_command<std::uint64_t, std::vector<std::vector<std::string>>>(
      "take", Runs::on_ui_thread, {"size", "aliases"},
      [](std::uint64_t size, const std::vector<std::vector<std::string>>& aliases) -> Answer {
        return Json{size, aliases.size()};
      });
  // The braces make the list [["a","b"],[]], so its size is 2. The empty array also keeps the
  // library from reading the list as an object, which it does when every element is a pair
  // starting with a string.
  EXPECT_EQ(call("take", {{"size", 18446744073709551615ull},
                          {"aliases", {{"a", "b"}, Json::array()}}})["value"],
            (Json{18446744073709551615ull, 2}));
  EXPECT_EQ(call("take", {{"size", -1}, {"aliases", Json::array()}})["error"],
            "invalid args `size` for command `take`: invalid value: integer `-1`, expected u64");
  // Json::array is spelled out because {{"a", 1}} in braces would become the object {"a":1}. The
  // error names the wrong inner element by its own type, not the list around it.
  EXPECT_EQ(
      call("take", {{"size", 1}, {"aliases", Json::array({Json::array({"a", 1})})}})["error"],
      "invalid args `aliases` for command `take`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(call("take", {{"size", 1}, {"aliases", "F-16C"}})["error"],
            "invalid args `aliases` for command `take`: invalid type: string \"F-16C\", expected a "
            "sequence");
}

// A record argument with both kinds of member: the three plain ones are required, and the two
// optional ones may be absent or null.
struct Pack {
  std::int64_t id = 0;
  std::string sha256;
  std::vector<std::string> liveries;
  std::optional<std::string> index_url;
  std::optional<std::uint64_t> index_size_bytes;
};

}  // namespace

// A specialization has to stand in the namespace of its template, so the unnamed namespace is
// closed before it and opened again after. It must also come before the first add_command<Pack>,
// which needs it to decode the argument.
template <>
struct Decoder<Pack> {
  static Result<Pack> decode(const Json& value) {
    // Each Field ties a JSON name to the member it fills. "PackInfo" is the name shown in errors,
    // as in "expected struct PackInfo", and need not match the C++ type.
    return decode_record<Pack>(value, "PackInfo", Field{"id", &Pack::id},
                               Field{"sha256", &Pack::sha256}, Field{"liveries", &Pack::liveries},
                               Field{"index_url", &Pack::index_url},
                               Field{"index_size_bytes", &Pack::index_size_bytes});
  }
};

namespace {

TEST_F(BridgeTest, RecordArgumentsNameTheirMissingOrMistypedMember) {
  bridge.add_command<Pack>("install_pack", Runs::on_ui_thread, {"pack"},
                           [](const Pack& pack) -> Answer {
                             return Json{pack.id, pack.sha256, pack.liveries};
                           });
  const std::string prefix = "invalid args `pack` for command `install_pack`: ";
  EXPECT_EQ(call("install_pack", {{"pack", {{"id", 1}, {"liveries", Json::array()}}}})["error"],
            prefix + "missing field `sha256`");
  EXPECT_EQ(call("install_pack",
                 {{"pack", {{"id", "1"}, {"sha256", "ab"}, {"liveries", Json::array()}}}})["error"],
            prefix + "invalid type: string \"1\", expected i64");
  EXPECT_EQ(call("install_pack", {{"pack", "x"}})["error"],
            prefix + "invalid type: string \"x\", expected struct PackInfo");
  // The members come in another order and include "description", which Pack does not know: unknown
  // members are ignored, even with a value of 5.
  EXPECT_EQ(call("install_pack", {{"pack",
                                   {{"description", 5},
                                    {"id", 4},
                                    {"liveries", {"F-16C/A"}},
                                    {"sha256", "ab"}}}})["value"],
            (Json{4, "ab", {"F-16C/A"}}));
}

TEST_F(BridgeTest, OptionalRecordMembersMayBeMissingOrNullButNeverMistyped) {
  bridge.add_command<Pack>(
      "install_pack", Runs::on_ui_thread, {"pack"}, [](const Pack& pack) -> Answer {
        return Json{pack.index_url ? Json(*pack.index_url) : Json(),
                    pack.index_size_bytes ? Json(*pack.index_size_bytes) : Json()};
      });
  const Json required = {{"id", 1}, {"sha256", "ab"}, {"liveries", Json::array()}};
  // Lays the given members over a copy of the sound record, so each call differs from it only in
  // the optional ones.
  const auto with = [&](Json members) {
    Json pack = required;
    pack.update(members);
    return call("install_pack", {{"pack", pack}});
  };
  // Missing members and explicit nulls must give the same result, an empty optional, which the
  // handler turns back into null.
  EXPECT_EQ(with(Json::object())["value"], (Json{nullptr, nullptr}));
  EXPECT_EQ(with({{"index_url", nullptr}, {"index_size_bytes", nullptr}})["value"],
            (Json{nullptr, nullptr}));
  EXPECT_EQ(with({{"index_url", "http://x/i.json"}, {"index_size_bytes", 12}})["value"],
            (Json{"http://x/i.json", 12}));
  const std::string prefix = "invalid args `pack` for command `install_pack`: ";
  EXPECT_EQ(with({{"index_size_bytes", "12"}})["error"],
            prefix + "invalid type: string \"12\", expected u64");
  EXPECT_EQ(with({{"index_url", 5}})["error"],
            prefix + "invalid type: integer `5`, expected a string");
  // The required members stay required.
  EXPECT_EQ(call("install_pack", {{"pack", {{"id", 1}, {"index_url", "u"}}}})["error"],
            prefix + "missing field `sha256`");
}

TEST_F(BridgeTest, EventsReachOnlyListeners) {
  // Without a listener the event is dropped and not kept for later; the listener added below does
  // not receive it.
  bridge.emit("pack-progress", {{"done", 1}});
  EXPECT_TRUE(sent.empty());

  const Json listener = call("plugin:event|listen", {{"event", "pack-progress"}})["value"];
  ASSERT_TRUE(listener.is_number_unsigned());
  bridge.emit("other", 1);
  bridge.emit("pack-progress",
              Json{{"done", 0}, {"pack_id", -5}, {"phase", "extract"}, {"total", 1}});
  EXPECT_EQ(
      to_compact_text(sent.back()),
      R"({"event":"pack-progress","payload":{"done":0,"pack_id":-5,"phase":"extract","total":1}})");

  // Counted after the event has arrived, so the one extra message allowed at the end is the answer
  // to unlisten and the last emit adds nothing.
  const std::size_t count = sent.size();
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "pack-progress"}, {"id", listener}})["ok"],
            true);
  bridge.emit("pack-progress", 2);
  EXPECT_EQ(sent.size(), count + 1);  // the unlisten answer only
}

TEST_F(BridgeTest, OnlyTheThreeBuiltInOperationsAreAllowed) {
  EXPECT_EQ(call("plugin:app|version")["value"], "0.3.1");
  // Nothing is registered under this name, yet the text differs from that of an ordinary unknown
  // command: names of this plugin form are refused as not allowed instead of not found.
  EXPECT_EQ(call("plugin:window|set_title", {{"title", "x"}}),
            failure(2, "Command plugin:window|set_title not allowed by ACL"));
  EXPECT_EQ(call("plugin:shell|open")["error"], "Command plugin:shell|open not allowed by ACL");
}

TEST_F(BridgeTest, MessagesThatAreNotInvocationsAreDropped) {
  bridge.receive("not json");
  bridge.receive("[1,2]");
  // A valid command name without an id is dropped too, since an answer could not be matched to its
  // call.
  bridge.receive(R"({"cmd":"plugin:app|version"})");
  EXPECT_TRUE(sent.empty());
}

// In a debug build the statement runs in a child process, whose death and error output are
// checked. In a release build it runs in this process, and the join makes sure the answer is
// stored before the fixture goes away.
TEST_F(BridgeTest, AMessageReceivedOffTheUiThreadIsCaughtInDebugBuilds) {
  // In a release build the rule is not checked and the message is simply answered.
  EXPECT_DEBUG_DEATH(
      std::thread([this] { bridge.receive(R"({"id": 1, "cmd": "x", "args": {}})"); }).join(),
      "off the UI thread");
}

}  // namespace
}  // namespace ornaway::bridge
