#pragma once

// The core's half of the page <-> core bridge, independent of any window host.
//
// The page posts invocations as text; the host hands each one to receive() on the UI thread. The
// bridge decodes the arguments, runs the handler (inside receive() for synchronous commands, on
// the asynchronous executor for the others) and sends exactly one answer through the outbox.
// Events go out through the same outbox to the page's listeners.
//
// Thread rules: the bridge is made on the UI thread, and receive() and add_command() are called
// there (asserted in debug builds); emit() from any thread. The outbox
// is called from any thread; the host hands its messages to the UI thread before they reach the
// webview.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>

#include "bridge/decode.h"
#include "bridge/json.h"

namespace ornaway::bridge {

/// A command's outcome: its JSON result, or the one text that the page shows.
using Answer = std::expected<Json, std::string>;
/// The same, for a command whose result is already compact JSON text.
using TextAnswer = std::expected<JsonText, std::string>;

enum class Runs { on_ui_thread, on_async_pool };

/// Runs a job on the asynchronous pool.
using Executor = std::function<void(std::function<void()>)>;
/// Carries one message to the page. Called from any thread.
using Outbox = std::function<void(std::string message)>;

class Bridge {
 public:
  Bridge(std::string application_version, Outbox outbox, Executor async_executor);

  /// Registers a command whose arguments are read key by key in the order of `keys`, each
  /// decoded as the matching type of `Args`; the handler returns an `Answer` or a `TextAnswer`.
  /// A name registered twice is a programmer error.
  template <typename... Args, typename Handler>
  void add_command(std::string name, Runs runs, std::array<std::string_view, sizeof...(Args)> keys,
                   Handler handler);

  /// One message from the page: {"id": N, "cmd": name, "args": {...}}. Answered exactly once
  /// with {"id": N, "ok": true, "value": ...} or {"id": N, "ok": false, "error": "..."}.
  void receive(std::string_view message);

  /// Sends an event to every listener of `event` as {"event": name, "payload": ...}. A failure
  /// to deliver is ignored.
  void emit(std::string_view event, const Json& payload);

  /// An answer message read back (by a caller outside a page, such as ornaway-invoke) without
  /// parsing its value: the invocation's id and its value as compact JSON text (a view of
  /// `message`) or its error text.
  struct ReadAnswer {
    std::uint64_t id = 0;
    std::expected<std::string_view, std::string> value;
  };
  /// Nothing when `message` is not an answer (an event, for instance).
  static std::optional<ReadAnswer> read_answer(std::string_view message);

  /// The page-side script: defines `window.__ORNAWAY__` with invoke, listen, version and
  /// receive. `post_function` is a JavaScript expression for a function that carries one text
  /// to the core.
  static std::string page_script(std::string_view post_function);

 private:
  /// An outcome with its value written as compact JSON text.
  using WrittenAnswer = std::expected<std::string, std::string>;

  struct Command {
    Runs runs;
    std::function<WrittenAnswer(const Json& arguments)> call;
  };

  void add(std::string name, Command command);
  void answer(std::uint64_t id, WrittenAnswer answer);
  std::optional<Answer> built_in(std::string_view name, const Json& arguments);

  static WrittenAnswer written(Answer answer);
  static WrittenAnswer written(TextAnswer answer);

  template <typename... Args, typename Handler, std::size_t... I>
  static WrittenAnswer decode_and_call(const std::string& command,
                                       const std::array<std::string_view, sizeof...(Args)>& keys,
                                       const Json& arguments, Handler& handler,
                                       std::index_sequence<I...>);

  static std::string invalid_argument(std::string_view command, std::string_view key,
                                      std::string_view reason);

  void assert_on_ui_thread() const;

  std::string m_version;
  Outbox m_outbox;
  Executor m_async_executor;
  std::thread::id m_ui_thread;
  std::map<std::string, Command, std::less<>> m_commands;

  std::mutex m_listeners_mutex;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> m_listeners;
  std::uint64_t m_next_listener = 1;
};

template <typename... Args, typename Handler, std::size_t... I>
Bridge::WrittenAnswer Bridge::decode_and_call(
    const std::string& command, const std::array<std::string_view, sizeof...(Args)>& keys,
    const Json& arguments, Handler& handler, std::index_sequence<I...>) {
  std::tuple<std::optional<Args>...> values;
  std::string error;
  [[maybe_unused]] const auto take = [&](std::string_view key, auto& slot) {
    using Value = typename std::remove_cvref_t<decltype(slot)>::value_type;
    const auto member = arguments.find(key);
    if (member == arguments.end()) {
      error = invalid_argument(command, key,
                               "command " + command + " missing required key " + std::string(key));
      return false;
    }
    auto decoded = decode<Value>(*member);
    if (!decoded) {
      error = invalid_argument(command, key, decoded.error());
      return false;
    }
    slot = std::move(*decoded);
    return true;
  };
  if (!(take(keys[I], std::get<I>(values)) && ...)) return std::unexpected(std::move(error));
  return written(handler(std::move(*std::get<I>(values))...));
}

template <typename... Args, typename Handler>
void Bridge::add_command(std::string name, Runs runs,
                         std::array<std::string_view, sizeof...(Args)> keys, Handler handler) {
  auto call = [name, keys, handler = std::move(handler)](const Json& arguments) mutable {
    return decode_and_call<Args...>(name, keys, arguments, handler,
                                    std::index_sequence_for<Args...>{});
  };
  add(std::move(name), Command{runs, std::move(call)});
}

}  // namespace ornaway::bridge
