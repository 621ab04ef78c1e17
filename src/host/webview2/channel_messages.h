#pragma once

// WebView2 gives the page one way to post (window.chrome.webview.postMessage): each text carries
// the name of its channel in front, up to a newline, which channel names never hold.

#include <optional>
#include <string>
#include <string_view>

namespace ornaway::host::webview2 {

/// The JavaScript expression of a function that posts one text on `channel`.
std::string channel_post_function(std::string_view channel);

struct ChannelMessage {
  std::string_view channel;
  std::string_view text;
};

/// The channel and text of a posted message; nothing when it names no channel.
std::optional<ChannelMessage> split_channel_message(std::string_view message);

}  // namespace ornaway::host::webview2
