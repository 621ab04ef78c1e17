#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/config.h"
#include "app/instrumentation.h"
#include "app/runtime.h"
#include "app/window_icon.h"
#include "bridge/bridge.h"
#include "content/content.h"
#include "host/window_host.h"
#include "platform/thread.h"

namespace ornaway::app {

namespace {

// The context is built on a thread of its own with a larger stack than the main thread's.
constexpr std::size_t context_stack_reserve = 8 * 1024 * 1024;
// Used both for the posting function written into the page's script and for the host channel; if
// the two differed, the page's messages would not reach the bridge.
constexpr std::string_view bridge_channel = "ornaway";

// What the window is built from, fixed when the program is built.
struct Context {
  host::WindowSettings window;
  host::ContentSource content;
  std::string bridge_script;
};

std::expected<Context, std::string> build_context() {
  if (!content::find("/").has_value()) {
    return std::unexpected(std::string("la page intégrée au programme est illisible"));
  }
  // Filled member by member: from one designated initializer inside the expected, g++ 12 warns
  // wrongly (-Wmaybe-uninitialized) when optimising.
  Context context;
  context.window.title = std::string(product_name);
  context.window.inner_size = {920, 660};
  context.window.minimum_size = {720, 520};
  context.window.icon_rgba = window_icon_rgba;
  context.window.icon_side = window_icon_side;
  context.window.profile_name = std::string(identifier);
  context.content = [](std::string_view path) -> std::optional<host::Resource> {
    auto file = content::find(path);
    if (!file) return std::nullopt;
    return host::Resource{std::move(file->bytes), std::string(file->mime_type)};
  };
  context.bridge_script =
      bridge::Bridge::page_script(host::WindowHost::post_function(bridge_channel));
  return context;
}

[[noreturn]] void fail_start(const std::string& description) {
  std::fprintf(stderr, "erreur au lancement de Ornaway: %s\n", description.c_str());
  // _Exit does not flush the C streams, so buffered output would be lost without this.
  std::fflush(nullptr);
  std::_Exit(101);
}

// Decides whether launch() claims the session's single instance.
enum class Instances { one_per_session, side_by_side };

[[noreturn]] void launch(Instrumentation instrumentation, Instances instances) {
  // Nothing here is ever destroyed: the process ends with _Exit while workers may still use
  // the runtime, the bridge and the host, and run() never returns.
  auto host = std::make_unique<host::WindowHost>();
  auto runtime = std::make_unique<Runtime>();
  bridge::Bridge bridge(
      std::string(version),
      [&host](std::string message) {
        // The message is JSON text, which JavaScript accepts as an expression, so it is inserted
        // without quotes: {"id":7} becomes receive({"id":7}).
        host->post_script("window.__ORNAWAY__.receive(" + message + ");");
      },
      [&runtime](std::function<void()> job) { runtime->run_async(std::move(job)); });
  register_commands(bridge, *runtime);

  // Empty until the thread stores a context or an error. It is read without a lock right after
  // run_on_new_thread, which relies on that call returning only when the thread's work is over.
  std::optional<std::expected<Context, std::string>> built;
  const auto thread = platform::run_on_new_thread(context_stack_reserve, [&built] {
    try {
      built = build_context();
    } catch (const std::exception& error) {
      // Turns an exception into an ordinary start-up error, reported by the main thread like the
      // others.
      built = std::unexpected(std::string(error.what()));
    }
  });
  if (!thread) fail_start("le fil de préparation n'a pu être créé : " + thread.error());
  // Emptiness is tested first, because looking inside an empty optional is undefined.
  if (!built || !*built) fail_start(built ? built->error() : "contexte absent");
  Context& context = **built;

  if (auto started = host->start(); !started) fail_start(started.error());
  // Claimed before any window is opened, so a second process leaves without showing one.
  if (instances == Instances::one_per_session &&
      host->claim_single_instance(identifier) == host::Instance::already_running) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // Added ahead of the instrumentation's script, which is promised to run after the bridge's.
  host->add_document_start_script(context.bridge_script);
  // In place before open(), so that the page's first message already has a receiver.
  host->add_channel(std::string(bridge_channel),
                    [&bridge](std::string message) { bridge.receive(message); });
  if (!instrumentation.script.empty()) {
    host->add_document_start_script(std::move(instrumentation.script));
  }
  if (instrumentation.on_message) {
    host->add_channel(std::move(instrumentation.channel), std::move(instrumentation.on_message));
  }
  if (auto opened = host->open(context.window, std::move(context.content)); !opened) {
    fail_start(opened.error());
  }

  host->run_until_closed();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

// The default Instrumentation has an empty script and no on_message, so launch() adds neither.
void run() { launch(Instrumentation{}, Instances::one_per_session); }

// Test windows run side by side, whatever else runs in the session.
void run(Instrumentation instrumentation) {
  launch(std::move(instrumentation), Instances::side_by_side);
}

}  // namespace ornaway::app
