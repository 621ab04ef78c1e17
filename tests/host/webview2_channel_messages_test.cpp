// The channel in front of each text the page posts through WebView2's one postMessage.

#include <gtest/gtest.h>

#include "host/webview2/channel_messages.h"

namespace ornaway::host::webview2 {
namespace {

// Only the first newline divides, so "line one\nline two" stays whole as the text. An empty text
// is accepted, an empty channel is not.
TEST(ChannelMessages, SplitAtTheFirstNewlineAndRefuseATextWithoutAChannel) {
  const struct {
    std::string_view message;
    std::optional<std::pair<std::string_view, std::string_view>> parts;
  } cases[] = {
      {"ornaway\n{\"id\":1}", {{"ornaway", "{\"id\":1}"}}},
      {"ornaway\n", {{"ornaway", ""}}},
      {"probe\nline one\nline two", {{"probe", "line one\nline two"}}},
      {"\nno channel", std::nullopt},
      {"no newline at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [message, parts] : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(message)));
    const auto split = split_channel_message(message);
    // This has to end the test on a mismatch, because the lines below read both optionals once
    // split is known to hold a value.
    ASSERT_EQ(split.has_value(), parts.has_value());
    if (!split) continue;
    EXPECT_EQ(split->channel, parts->first);
    EXPECT_EQ(split->text, parts->second);
  }
}

TEST(ChannelMessages, PostFunctionPutsTheChannelAndANewlineInFront) {
  // The expected script holds a backslash and an n, two characters, which JavaScript turns into
  // the newline. A real newline would break its single-quoted string.
  EXPECT_EQ(channel_post_function("ornaway"),
            "(text) => window.chrome.webview.postMessage('ornaway\\n' + String(text))");
}

}  // namespace
}  // namespace ornaway::host::webview2
