// ornaway-test-host [--port PORT]
//
// Serves the packaged page on 127.0.0.1 to a browser and carries its bridge over HTTP to the
// launcher's real commands, for the browser tests. The first line written to the standard output
// is the origin to open, e.g. "http://127.0.0.1:41234"; with --port 0 (the default) the system
// picks a free port. Each command that a page invokes then gets one line, "invoke" and the
// command's name and arguments as JSON, so that a test can tell what the page asked for. The
// DCS installations are those of $HOME, as for the launcher.
//
//   GET  /__bridge.js                  the bridge's page-side script, to inject before the page
//   POST /__bridge/SESSION             one message of the page (an invocation)
//   GET  /__bridge/SESSION/events      server-sent events: the answers and events for the page
//   GET  anything else                 the packaged page's files

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/bridge.h"
#include "content/content.h"
#include "page_sessions.h"

namespace {

using ornaway::test_host::PageSessions;

// The page-side transport: one session per page load, invocations posted one after another so
// that they reach the core in the order in which the page sent them, answers and events read
// from a server-sent event stream.
constexpr std::string_view post_function = R"js((() => {
    const session = crypto.randomUUID();
    const base = '/__bridge/' + session;
    const events = new EventSource(base + '/events');
    events.onmessage = (event) => window.__ORNAWAY__.receive(event.data);
    let sending = Promise.resolve();
    return (text) => {
      sending = sending
        .then(() => fetch(base, { method: 'POST', body: text }))
        .catch((error) => console.error('bridge post failed', error));
    };
  })())js";

void log_invocation(const std::string& message) {
  static std::mutex mutex;
  const auto parsed = ornaway::bridge::Json::parse(message, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) return;
  if (parsed["cmd"].get<std::string>().starts_with("plugin:")) return;
  const ornaway::bridge::Json line = {{"cmd", parsed["cmd"]},
                                      {"args", parsed.value("args", ornaway::bridge::Json())}};
  const std::lock_guard lock(mutex);
  std::cout << "invoke " << ornaway::bridge::to_compact_text(line) << std::endl;
}

int usage() {
  std::cerr << "usage: ornaway-test-host [--port PORT]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--port" && index + 1 < argc) {
      const std::string_view value = argv[++index];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        return usage();
      }
    } else {
      return usage();
    }
  }

  PageSessions sessions;
  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };

  const std::string bridge_script = ornaway::bridge::Bridge::page_script(post_function);
  server.Get("/__bridge.js", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(bridge_script, "text/javascript");
  });

  server.Post(R"(/__bridge/([^/]+))",
              [&](const httplib::Request& request, httplib::Response& response) {
                const std::string session = request.matches[1];
                if (!PageSessions::is_session_name(session)) {
                  response.status = 400;
                  return;
                }
                log_invocation(request.body);
                sessions.post(session, request.body);
                response.status = 204;
              });

  server.Get(R"(/__bridge/([^/]+)/events)", [&](const httplib::Request& request,
                                                httplib::Response& response) {
    const std::string session = request.matches[1];
    if (!PageSessions::is_session_name(session)) {
      response.status = 400;
      return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [&sessions, session](std::size_t, httplib::DataSink& sink) {
          // A comment line when nothing came keeps the stream alive and notices a closed page.
          std::string text;
          for (const std::string& message : sessions.take(session, std::chrono::seconds(1))) {
            text += "data: " + message + "\n\n";
          }
          if (text.empty()) text = ":\n\n";
          return sink.write(text.data(), text.size());
        });
  });

  server.Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
    auto file = ornaway::content::find(request.path);
    if (!file) {
      response.status = 404;
      return;
    }
    response.set_content(std::move(file->bytes), std::string(file->mime_type));
  });

  const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                              : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "ornaway-test-host: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  std::cout << "http://127.0.0.1:" << bound << std::endl;
  server.listen_after_bind();
  return 0;
}
