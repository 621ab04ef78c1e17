// Asynchronous commands run side by side: no number of stalled transfers delays another command.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/commands.h"
#include "app/config.h"
#include "app/runtime.h"
#include "net/http_get.h"
#include "support/archive_bytes.h"
#include "support/environment.h"
#include "support/local_http_server.h"
#include "support/sha256_hex.h"
#include "support/slow_server.h"
#include "support/temporary_folder.h"

namespace ornaway::core {
namespace {

using bridge::Json;
using namespace std::chrono_literals;

// The launcher's commands behind a real bridge, as the page uses them: several invocations at
// once, each answered on its own.
class Session {
 public:
  // Answers come back through take(), and asynchronous jobs go to the runtime, whose threads may
  // call take() while the test waits in answer().
  Session()
      : m_runtime(std::make_unique<app::Runtime>()),
        m_bridge(
            std::string(app::version), [this](std::string message) { take(message); },
            [this](auto job) { m_runtime->run_async(std::move(job)); }) {
    app::register_commands(m_bridge, *m_runtime);
  }
  ~Session() { m_runtime.reset(); }  // lets every command finish before the bridge goes

  // The reply isn't returned here but filed by take() under the same id, so ids must differ or a
  // later answer replaces the earlier one.
  void send(int id, std::string_view command, const Json& arguments) {
    m_bridge.receive(bridge::to_compact_text(
        Json{{"id", id}, {"cmd", std::string(command)}, {"args", arguments}}));
  }

  /// The answer to `id`, waiting at most `longest` for it.
  std::optional<Json> answer(int id, std::chrono::milliseconds longest) {
    // The predicate is tested before any waiting, so an answer that came early is found at once
    // and a zero wait merely looks. The answer stays in the map, so one id can be asked for again.
    std::unique_lock lock(m_mutex);
    if (!m_answered.wait_for(lock, longest, [&] { return m_answers.contains(id); })) return {};
    return m_answers.at(id);
  }

 private:
  void take(const std::string& message) {
    Json parsed = Json::parse(message);
    if (!parsed.contains("id")) return;  // an event
    // Parsing is done before the lock is taken, so waiting callers and other answers are held up
    // only for the map update.
    const std::lock_guard lock(m_mutex);
    m_answers[parsed["id"].get<int>()] = parsed;
    m_answered.notify_all();
  }

  // The mutex, condition and map come before the runtime and bridge so that they are destroyed
  // last: commands finishing during teardown still file their answers here.
  std::mutex m_mutex;
  std::condition_variable m_answered;
  std::map<int, Json> m_answers;
  // Members are destroyed in reverse order, which would take the bridge first; hence the explicit
  // reset in the destructor.
  std::unique_ptr<app::Runtime> m_runtime;
  bridge::Bridge m_bridge;
};

TEST(CommandThreads, ManyStalledTransfersDelayNoOtherCommand) {
  testing::TemporaryFolder folder;
  const testing::EnvironmentGuard tmpdir("TMPDIR", folder.path().string());
  const std::string archive = testing::archive_bytes({{"A/L/description.lua", "paint"}});
  testing::LocalHttpServer good([&](httplib::Server& routes) {
    routes.Get("/api/manifest", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"squadrons":[]})", "application/json");
    });
    routes.Get("/pack.zip", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(archive, "application/zip");
    });
  });
  // Both kinds of install describe the same archive, checksum and size, so only the server behind
  // the URL decides whether one stalls.
  const auto pack = [&](const std::string& url) {
    return Json{{"id", 1},
                {"name", "P"},
                {"version", 1},
                {"sha256", testing::sha256_hex(archive)},
                {"url", url},
                {"liveries", {"A/L"}},
                {"size_bytes", archive.size()}};
  };
  auto silent = std::make_unique<testing::SlowServer>();

  Session session;
  const int stalled = 12;
  // The twelve ids split evenly: 3, 6, 9 and 12 install a pack, 1, 4, 7 and 10 fetch the manifest,
  // and the rest fetch the launcher version.
  for (int id = 1; id <= stalled; ++id) {
    if (id % 3 == 0) {
      session.send(id, "install_pack",
                   {{"pack", pack(silent->base_url() + "/pack.zip")},
                    {"liveriesDir", (folder / ("stalled" + std::to_string(id))).string()},
                    {"aliases", Json::array()}});
    } else {
      session.send(id, id % 3 == 1 ? "fetch_manifest" : "fetch_launcher_version",
                   {{"baseUrl", silent->base_url()}});
    }
  }
  // Every stalled request reaches the server: none waits for another to end.
  for (int waited = 0; silent->connections() < stalled && waited < 200; ++waited) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(silent->connections(), stalled);

  // Answered long before the stalled ones could end (STALL_LIMIT).
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(net::STALL_LIMIT) / 3;
  session.send(100, "fetch_manifest", {{"baseUrl", good.base_url()}});
  session.send(101, "install_pack",
               {{"pack", pack(good.base_url() + "/pack.zip")},
                {"liveriesDir", (folder / "good").string()},
                {"aliases", Json::array()}});
  const auto manifest = session.answer(100, limit);
  ASSERT_TRUE(manifest);
  EXPECT_EQ((*manifest)["value"], Json::parse(R"({"squadrons":[]})"));
  const auto installed = session.answer(101, limit);
  ASSERT_TRUE(installed);
  EXPECT_TRUE((*installed)["ok"].get<bool>()) << installed->dump();
  // A zero wait only looks. Had a stalled command already ended, the two answers above would not
  // show that they overtook it.
  for (int id = 1; id <= stalled; ++id) EXPECT_FALSE(session.answer(id, 0ms)) << id;

  silent.reset();  // closes every stalled connection: each command then answers its failure
  for (int id = 1; id <= stalled; ++id) {
    const auto failed = session.answer(id, 10s);
    ASSERT_TRUE(failed) << id;
    EXPECT_FALSE((*failed)["ok"].get<bool>()) << id;
  }
}

}  // namespace
}  // namespace ornaway::core
