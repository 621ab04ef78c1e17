/*
 * Builds the page's posting function and splits what it posts at the first newline.
 */
#include "host/webview2/channel_messages.h"

namespace ornaway::host::webview2 {

std::string channel_post_function(std::string_view channel) {
  return "(text) => window.chrome.webview.postMessage('" + std::string(channel) +
         "\\n' + String(text))";
}

// The text may hold newlines of its own: "a\nb\nc" gives "a" and "b\nc". Both views borrow from
// `message`.
std::optional<ChannelMessage> split_channel_message(std::string_view message) {
  const auto end = message.find('\n');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  return ChannelMessage{message.substr(0, end), message.substr(end + 1)};
}

}  // namespace ornaway::host::webview2
