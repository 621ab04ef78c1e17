/*
 * Builds the JavaScript that gives the page its end of the bridge. An invoke stores its promise
 * callbacks in `pending` under a fresh id and posts the command as JSON text; `receive` later
 * finds them by the answer's id, removes them and settles the promise. A message with an `event`
 * member goes instead to the handlers in `listeners`, keyed by the id that the listen command
 * answered with.
 */
#include "bridge/bridge.h"

namespace ornaway::bridge {

namespace {

// Runs before the page's own scripts. `post` carries one text to the core; the host calls
// window.__ORNAWAY__.receive(message) with each answer and event.
constexpr std::string_view script_body = R"js(
  if (window.__ORNAWAY__) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        post(JSON.stringify({ id, cmd, args: args === undefined ? {} : args }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  async function listen(event, handler) {
    const id = await invoke('plugin:event|listen', { event });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return () => {
      listeners.get(event)?.delete(id);
      return invoke('plugin:event|unlisten', { event, id });
    };
  }

  function version() {
    return invoke('plugin:app|version', {});
  }

  function receive(message) {
    if (typeof message === 'string') message = JSON.parse(message);
    if ('event' in message) {
      for (const [id, handler] of listeners.get(message.event) ?? []) {
        try {
          handler({ event: message.event, id, payload: message.payload });
        } catch (error) {
          console.error(error);
        }
      }
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value);
    else call.reject(message.error);
  }

  Object.defineProperty(window, '__ORNAWAY__', {
    value: Object.freeze({ invoke, listen, version, receive }),
  });
)js";

}  // namespace

std::string Bridge::page_script(std::string_view post_function) {
  // `post_function` is pasted in unescaped, so it must be a JavaScript expression that yields a
  // function taking one string. The wrapper keeps `post` and the maps out of the global scope and
  // makes the body's early `return` legal.
  return "(function () {\n  const post = " + std::string(post_function) + ";" +
         std::string(script_body) + "})();\n";
}

}  // namespace ornaway::bridge
