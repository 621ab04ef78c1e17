/*
 * Turns each invocation from the page into one handler call and one answer. receive() parses the
 * text, tries the built-in operations, then the registered commands, and runs the handler in place
 * or through the executor; each of these ways ends in answer(), which hands the message to the
 * outbox. Events leave through emit(), which sends nothing unless the page has registered a
 * listener. The listener table has a mutex because emit() may run on any thread, while the command
 * table has none and relies on the UI thread rule. Asynchronous jobs hold a bare pointer to the
 * bridge, so it must outlive them.
 */
#include "bridge/bridge.h"

#include <cassert>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <thread>

namespace ornaway::bridge {

namespace {

// Built-in operations live under this prefix; the page may use only the three below.
constexpr std::string_view built_in_prefix = "plugin:";
constexpr std::string_view listen_operation = "plugin:event|listen";
constexpr std::string_view unlisten_operation = "plugin:event|unlisten";
constexpr std::string_view version_operation = "plugin:app|version";

// Runs a handler so that a programmer error inside it still gives the page its one answer.
template <typename Outcome>
Outcome run_guarded(const std::function<Outcome(const Json&)>& call, const Json& arguments) {
  // Ordinary failures come back inside the Outcome; this turns exceptions derived from
  // std::exception into the same kind of error.
  try {
    return call(arguments);
  } catch (const std::exception& error) {
    return std::unexpected(std::string("erreur interne : ") + error.what());
  }
}

}  // namespace

Bridge::Bridge(std::string application_version, Outbox outbox, Executor async_executor)
    : m_version(std::move(application_version)),
      m_outbox(std::move(outbox)),
      m_async_executor(std::move(async_executor)),
      m_ui_thread(std::this_thread::get_id()) {}

void Bridge::assert_on_ui_thread() const {
  // The thread rule of the header, checked in debug builds: the bridge is made on the UI thread,
  // and commands are added and messages received there.
  assert(std::this_thread::get_id() == m_ui_thread && "Bridge used off the UI thread");
}

void Bridge::add(std::string name, Command command) {
  assert_on_ui_thread();
  // built_in() answers every name with this prefix before the table is searched, so such a command
  // could never run.
  if (name.starts_with(built_in_prefix)) {
    throw std::logic_error("command name reserved for built-in operations: " + name);
  }
  // The name is copied, not moved, because the error text below still needs it; a duplicate leaves
  // the first command in place.
  if (!m_commands.emplace(name, std::move(command)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

std::string Bridge::invalid_argument(std::string_view command, std::string_view key,
                                     std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

void Bridge::receive(std::string_view message) {
  assert_on_ui_thread();
  // With exceptions off, malformed text yields a discarded value, which is no object and is
  // dropped by the next test.
  const Json request = Json::parse(message, nullptr, false);
  if (!request.is_object()) return;
  const auto id_member = request.find("id");
  // Without an unsigned id there is nothing to address an answer to, so the message is dropped in
  // silence; a negative or fractional id counts as none.
  if (id_member == request.end() || !id_member->is_number_unsigned()) return;
  const std::uint64_t id = id_member->get<std::uint64_t>();

  const auto command_member = request.find("cmd");
  // A missing or non-text name becomes the empty string and is looked up like any other, so the
  // page still gets an answer.
  const std::string name = command_member != request.end() && command_member->is_string()
                               ? command_member->get<std::string>()
                               : std::string();
  const auto arguments_member = request.find("args");
  // With an empty object in place of bad arguments, a command without keys still runs and one with
  // keys reports the first as missing.
  Json arguments = arguments_member != request.end() && arguments_member->is_object()
                       ? *arguments_member
                       : Json::object();

  // A refused built-in also gives a result (an error), so only names without the prefix go on to
  // the table.
  if (auto result = built_in(name, arguments)) {
    answer(id, written(std::move(*result)));
    return;
  }
  const auto command = m_commands.find(name);
  if (command == m_commands.end()) {
    answer(id, std::unexpected("Command " + name + " not found"));
    return;
  }
  if (command->second.runs == Runs::on_ui_thread) {
    // The UI thread is held until the handler returns, and the answer goes out before receive()
    // does.
    answer(id, run_guarded(command->second.call, arguments));
    return;
  }
  // The job owns its arguments and a copy of the call, since it may run after this request is
  // gone. Copying the call copies the handler too, so state that a handler holds by value does not
  // carry over from one asynchronous invocation to the next.
  m_async_executor([this, id, call = command->second.call, arguments = std::move(arguments)] {
    answer(id, run_guarded(call, arguments));
  });
}

std::optional<Answer> Bridge::built_in(std::string_view name, const Json& arguments) {
  if (!name.starts_with(built_in_prefix)) return std::nullopt;
  if (name == version_operation) return Json(m_version);
  if (name == listen_operation) {
    const auto event = arguments.find("event");
    if (event == arguments.end() || !event->is_string()) {
      return std::unexpected(std::string("listen: missing event name"));
    }
    const std::lock_guard lock(m_listeners_mutex);
    // One counter serves all events, so no two listeners share an id, whatever they listen to.
    const std::uint64_t listener = m_next_listener++;
    m_listeners[event->get<std::string>()].insert(listener);
    return Json(listener);
  }
  if (name == unlisten_operation) {
    const auto event = arguments.find("event");
    const auto listener = arguments.find("id");
    // An unknown event, an unknown id or malformed arguments change nothing and still give null,
    // so removing a listener twice does no harm.
    if (event != arguments.end() && event->is_string() && listener != arguments.end() &&
        listener->is_number_unsigned()) {
      const std::lock_guard lock(m_listeners_mutex);
      if (auto found = m_listeners.find(event->get<std::string>()); found != m_listeners.end()) {
        found->second.erase(listener->get<std::uint64_t>());
        // emit() tests only whether the event has an entry, so an empty set left behind would keep
        // its events going out.
        if (found->second.empty()) m_listeners.erase(found);
      }
    }
    return Json(nullptr);
  }
  return std::unexpected("Command " + std::string(name) + " not allowed by ACL");
}

Bridge::WrittenAnswer Bridge::written(Answer answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return to_compact_text(*answer);
}

Bridge::WrittenAnswer Bridge::written(TextAnswer answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(answer->text);
}

namespace {

// An answer message is {"id":N then one of these, then the value or the error text and '}'.
constexpr std::string_view answer_start = "{\"id\":";
constexpr std::string_view value_follows = ",\"ok\":true,\"value\":";
constexpr std::string_view error_follows = ",\"ok\":false,\"error\":";

}  // namespace

void Bridge::answer(std::uint64_t id, WrittenAnswer answer) {
  std::string head = std::string(answer_start) + std::to_string(id);
  std::string message;
  if (answer) {
    // The message is put together around the value's text, in its own buffer when that has room:
    // the text may be tens of megabytes (a large manifest), whose copy would cost fresh pages.
    message = std::move(*answer);
    message.insert(0, head += value_follows);
  } else {
    message = std::move(head) + std::string(error_follows) + to_compact_text(Json(answer.error()));
  }
  // Id 7 with a null value gives {"id":7,"ok":true,"value":null}.
  message += '}';
  m_outbox(std::move(message));
}

// Mirrors answer() byte for byte: the same JSON with spaces or another member order is not
// recognised. The value is passed on unparsed, so its validity is not checked.
std::optional<Bridge::ReadAnswer> Bridge::read_answer(std::string_view message) {
  if (!message.starts_with(answer_start) || !message.ends_with('}')) return std::nullopt;
  message.remove_prefix(answer_start.size());
  message.remove_suffix(1);
  ReadAnswer read;
  // Reading stops at the first character that is no digit, where the next marker must begin; a
  // missing number or one beyond 64 bits sets the fault.
  const auto [digits_end, fault] =
      std::from_chars(message.data(), message.data() + message.size(), read.id);
  if (fault != std::errc()) return std::nullopt;
  message.remove_prefix(static_cast<std::size_t>(digits_end - message.data()));
  if (message.starts_with(value_follows)) {
    read.value = message.substr(value_follows.size());
    return read;
  }
  if (!message.starts_with(error_follows)) return std::nullopt;
  // Unlike the value, the error is parsed, because the caller gets its plain text without quotes
  // and escapes.
  const Json error = Json::parse(message.substr(error_follows.size()), nullptr, false);
  if (!error.is_string()) return std::nullopt;
  read.value = std::unexpected(error.get<std::string>());
  return read;
}

void Bridge::emit(std::string_view event, const Json& payload) {
  {
    // The lock covers the lookup alone, so the outbox never runs under it; an event may therefore
    // still go out just after its last listener was removed.
    const std::lock_guard lock(m_listeners_mutex);
    if (!m_listeners.contains(event)) return;
  }
  try {
    m_outbox(to_compact_text(Json{{"event", event}, {"payload", payload}}));
  } catch (...) {
    // Delivery is best effort: an event that cannot reach the page is dropped.
  }
}

}  // namespace ornaway::bridge
