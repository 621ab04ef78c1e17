// The real launcher window under a private Xvfb server: what it looks like from outside, what
// the page inside it sees, and how the process ends.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "bridge/json.h"
#include "support/invoke.h"
#include "support/pack_server_process.h"
#include "support/process.h"
#include "support/sha256_hex.h"
#include "support/stored_zip.h"
#include "support/temporary_folder.h"
#include "support/x_display.h"

namespace ornaway::testing {
namespace {

using bridge::Json;
using namespace std::chrono_literals;

// The limit for a single wait, not for a whole test: reports() grants it anew for each line it
// reads. A passing run does not spend it, since the waits end as soon as their condition holds, so
// a generous value only slows failures.
constexpr auto patience = 60s;

// Wraps a test body that runs in the page once it has loaded, after `prelude`, which runs before
// the page's own script. `post(key, value)` reports one value; `settle(promise)` turns an answer
// into {ok: value} and a rejection into {error: text}.
std::string probe_script(std::string_view body, std::string_view prelude) {
  // The prelude runs as soon as the script is injected, while the body waits inside an async load
  // handler and may therefore use await. 'done' is posted after the catch, so a body that throws
  // still ends the reading in reports(), with 'failure' reported first. The prelude stands outside
  // the try: if it throws, the load handler is never registered and neither key arrives.
  // JSON.stringify escapes line breaks, which keeps each report on one line of output.
  return R"js((() => {
)js" + std::string(prelude) +
         R"js(
  const post = (key, value) =>
    window.webkit.messageHandlers.probe.postMessage(JSON.stringify({ key, value }));
  const settle = (promise) =>
    promise.then((value) => ({ ok: value }), (error) => ({ error: String(error) }));
  const bridgeAtDocumentStart = typeof window.__ORNAWAY__;
  window.addEventListener('load', async () => {
    try {
)js" + std::string(body) +
         R"js(
    } catch (error) {
      post('failure', String(error && error.stack || error));
    }
    post('done', true);
  });
})();
)js";
}

// Each test follows the same path: start_probe() launches the window with a script, the page posts
// JSON reports that come back as lines of standard output, reports() gathers them, an XConnection
// looks at the same window from outside, and close_window() ends the process. The order matters:
// reading the reports first means that the page has loaded and run its script before pixels or
// sizes are checked.
class LauncherWindow : public SharedDisplaySuite {
 protected:
  /// The user's folders of one run; the same folder across restarts keeps the profile.
  std::vector<std::string> user_environment() const {
    // No session bus: a launcher already open in the tester's own desktop must not take over
    // the window these tests start.
    return environment_with(
        {"DISPLAY", "WAYLAND_DISPLAY", "HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
         "WINEPREFIX", "DBUS_SESSION_BUS_ADDRESS"},
        {"DISPLAY=" + display_name(), "HOME=" + m_home.path().string(),
         "XDG_DATA_HOME=" + (m_home / "data").string(),
         "XDG_CACHE_HOME=" + (m_home / "cache").string(),
         "XDG_CONFIG_HOME=" + (m_home / "config").string()});
  }

  // The script and the error file have fixed names inside m_home, so a second start in the same
  // test overwrites the first script. Let one probe end before starting another.
  std::unique_ptr<Process> start_probe(std::string_view body, std::string_view prelude = {}) {
    const auto script = m_home / "probe.js";
    write_text(script, probe_script(body, prelude));
    // The environment comes from user_environment(), so the process gets the private display and
    // this test's own home. Its standard error goes to a file, which the failure messages read
    // back.
    return std::make_unique<Process>(
        std::vector<std::string>{ORNAWAY_WINDOW_PROBE, script.string()},
        ProcessOptions{.environment = user_environment(), .error_file = m_home / "stderr.txt"});
  }

  /// Every value that the page reported, up to its "done".
  std::map<std::string, Json> reports(Process& probe) {
    // A key that the page posts twice keeps its last value. Tests that need each single report,
    // such as the dialog and zoom tests, read the lines themselves instead.
    std::map<std::string, Json> values;
    while (!values.contains("done")) {
      const auto line = probe.read_line(patience);
      if (!line) {
        // This failure does not stop the test: the caller gets the values gathered so far, and a
        // key that never arrived then reads as a null value in its own expectation.
        ADD_FAILURE() << "the page stopped reporting; stderr: " << read_text(m_home / "stderr.txt");
        break;
      }
      const Json report = Json::parse(*line);
      values[report["key"].get<std::string>()] = report["value"];
    }
    // The text after << is evaluated only when the check fails, so looking up values["failure"]
    // adds no empty entry to the map of a successful run.
    EXPECT_FALSE(values.contains("failure")) << values["failure"];
    return values;
  }

  /// Closes the window as its close button would and gives the exit status.
  std::optional<int> close_window(Process& probe) {
    // Two limits apply in turn: up to 60 s for the window to appear, then 20 s for the process to
    // end after the request. Without a window the result is empty, which differs from 0, so the
    // callers' comparison with 0 fails as it should.
    XConnection connection(display_name());
    const auto window = connection.wait_for_window("Ornaway", patience);
    if (!window) return std::nullopt;
    connection.request_close(*window);
    return probe.wait(20s);
  }

  // GoogleTest builds a new fixture object for each test, so no profile or Saved Games folder
  // passes from one test to the next. As a member it also outlives the Process objects held in the
  // test bodies, which are destroyed before the folder goes.
  TemporaryFolder m_home;
};

// The page's own view comes first (address, title, computed colours), then the window manager's
// view, then the pixels on the screen. A fault in one layer can hide from the others: a right
// computed style says nothing about whether a frame was drawn.
TEST_F(LauncherWindow, OpensThePackagedThemedPageAt920By660WithA720By520Minimum) {
  // The '#no-installation' element is awaited because the page fills it in some time after load.
  // The closing frame and 500 ms delay let the layout reach the screen before 'done' releases the
  // test to look at it.
  auto probe = start_probe(R"js(
      post('href', location.href);
      post('bridge', bridgeAtDocumentStart);
      post('title', document.title);
      post('background', getComputedStyle(document.body).backgroundColor);
      const logo = document.querySelector('.logo-sm');
      post('logo', [logo.complete, logo.naturalWidth, logo.naturalHeight]);
      while (!document.querySelector('#no-installation')) await new Promise((resolve) => setTimeout(resolve, 50));
      post('no-installation', [...document.querySelectorAll('#no-installation p')].slice(0, 2).map((p) => p.textContent).join(' '));
      const select = document.getElementById('dcs-select').getBoundingClientRect();
      post('select', [Math.round(select.left), Math.round(select.top),
                      Math.round(select.width), Math.round(select.height)]);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 500)));
  )js");
  auto values = reports(*probe);
  EXPECT_EQ(values["href"], "ornaway://localhost/");
  EXPECT_EQ(values["bridge"], "object") << "the bridge must exist before the page's scripts";
  EXPECT_EQ(values["title"], "Ornaway");
  EXPECT_EQ(values["background"], "rgb(18, 22, 28)");
  EXPECT_EQ(values["logo"], Json::parse("[true, 128, 128]"));
  // No Saved Games in this home: the catalogue says so.
  EXPECT_EQ(values["no-installation"],
            "Aucune installation DCS détectée dans Saved Games. Lance DCS au moins une fois, puis "
            "redémarre Ornaway.");

  XConnection connection(display_name());
  const auto window = connection.wait_for_window("Ornaway", patience);
  ASSERT_TRUE(window.has_value());
  // The position in these facts is added to window coordinates whenever a pixel is read, because
  // the screenshot is addressed in display coordinates.
  const WindowFacts facts = connection.facts(*window);
  EXPECT_EQ(facts.title, "Ornaway");
  EXPECT_EQ(facts.width, 920);
  EXPECT_EQ(facts.height, 660);
  EXPECT_EQ(facts.minimum_size, (std::pair{720, 520}));
  EXPECT_EQ(facts.icon_size, (std::pair{16, 16}));
  EXPECT_TRUE(facts.active) << "not focused at creation";
  for (const char* action :
       {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
        "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"}) {
    EXPECT_TRUE(facts.allowed_actions.contains(action)) << action;
  }

  // The screenshot shows the theme where the markup puts it: the header bar in the panel
  // colour, the main area on the page background, the amber emblem, and text. The first frame
  // can come several seconds after the page has loaded on a busy machine without a GPU.
  Screenshot shot = connection.screenshot();
  // The loop waits for the header colour but does not fail by itself. When the deadline passes,
  // the expectations below run on the last screenshot and say which part is wrong.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (shot.at(facts.x + 4, facts.y + 4) != 0x1a212bu &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    shot = connection.screenshot();
  }
  const auto window_pixel = [&](int x, int y) { return shot.at(facts.x + x, facts.y + y); };
  EXPECT_EQ(window_pixel(4, 4), 0x1a212bu) << "header";
  // 0x12161c is 18, 22, 28 in decimal, the same background that the page reported as rgb(18, 22,
  // 28).
  EXPECT_EQ(window_pixel(200, 400), 0x12161cu) << "main area";
  std::set<std::uint32_t> colours;
  bool amber = false;
  for (int y = 0; y < facts.height; ++y) {
    for (int x = 0; x < facts.width; ++x) {
      const std::uint32_t pixel = window_pixel(x, y);
      colours.insert(pixel);
      // Pixels are 0xRRGGBB values with an empty top byte, so the shift by 16 leaves red alone.
      // Each channel may differ from the amber 0xf5b841 by up to 11, because scaling and smoothing
      // of the emblem blend its colours. A pixel of 235, 180, 70 differs by 10, 4 and 5 and
      // counts.
      const int red = static_cast<int>(pixel >> 16), green = (pixel >> 8) & 255, blue = pixel & 255;
      amber = amber || (std::abs(red - 0xf5) < 12 && std::abs(green - 0xb8) < 12 &&
                        std::abs(blue - 0x41) < 12);
    }
  }
  // A plain fill gives one colour and a page of flat areas without text gives a handful. Smoothed
  // text and the emblem bring the many shades that this count looks for.
  EXPECT_GT(colours.size(), 20u) << "a blank or flat window";
  // The selector stays dark like the rest of the page, whatever the system's control colours.
  const Json& select = values["select"];
  // The sample lies a quarter of the way across the selector and halfway down. The limit on the
  // sum means an average below 100 per channel: the page background adds up to 18 + 22 + 28 = 68,
  // while a white control gives 765.
  const std::uint32_t select_face = window_pixel(select[0].get<int>() + select[2].get<int>() / 4,
                                                 select[1].get<int>() + select[3].get<int>() / 2);
  EXPECT_LT((select_face >> 16) + ((select_face >> 8) & 255) + (select_face & 255), 3u * 100)
      << std::hex << select_face;
  EXPECT_TRUE(amber) << "the emblem is not drawn";

  EXPECT_EQ(close_window(*probe), 0);
}

// The boxes are compared as the page measures them, then the same coordinates are used to check
// the drawn pixels, since a control may have the right size and still show a native face.
TEST_F(LauncherWindow, DrawsTheSelectorAndTheCheckBoxInThePageThemeAsTallAsTheButtons) {
  // The installation folder fills the selector. Without it the script's loop on select.options
  // would never end and the test would run into the time limit.
  write_text(m_home / "Saved Games" / "DCS.openbeta" / "Liveries" / "keep.txt", "");
  // A closed port on this machine: the first refresh fails at once and reaches nothing outside.
  auto probe = start_probe(R"js(
      const select = document.getElementById('dcs-select');
      while (select.options.length === 0) await new Promise((resolve) => setTimeout(resolve, 50));
      document.getElementById('btn-settings').click();
      const box = (id) => {
        const rect = document.getElementById(id).getBoundingClientRect();
        return [Math.round(rect.left), Math.round(rect.top), Math.round(rect.width),
                Math.round(rect.height)];
      };
      post('select', box('dcs-select'));
      post('refresh', box('btn-refresh'));
      post('check', box('variants-toggle'));
      post('checked', document.getElementById('variants-toggle').checked);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 500)));
  )js",
                           "localStorage.setItem('ow_server', 'http://127.0.0.1:9');");
  auto values = reports(*probe);
  // Turns a reported box into integers in the order left, top, width, height. Other tests report
  // left, top, right, bottom, so the third and fourth numbers do not mean the same there.
  const auto rect = [&](const char* key) {
    const Json& box = values[key];
    return std::array{box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
  };
  const auto select = rect("select");
  const auto refresh = rect("refresh");
  const auto check = rect("check");
  // Equal heights and equal tops together mean that the two controls line up in their row.
  EXPECT_EQ(select[3], refresh[3]) << "the selector and the buttons differ in height";
  EXPECT_EQ(select[1], refresh[1]);
  EXPECT_EQ(values["checked"], true);
  EXPECT_EQ(check[2], 16);

  XConnection connection(display_name());
  const auto window = connection.wait_for_window("Ornaway", patience);
  ASSERT_TRUE(window.has_value());
  const WindowFacts facts = connection.facts(*window);
  // The settings panel is drawn once the check box shows its amber face.
  const auto at = [&](const Screenshot& shot, int x, int y) {
    return shot.at(facts.x + x, facts.y + y);
  };
  Screenshot shot = connection.screenshot();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The sample is 2 px inside the check box's corner, clear of the border line and of the tick in
  // the middle. The colour must match exactly, because this part of the face is a flat fill.
  while (at(shot, check[0] + 2, check[1] + 2) != 0xf5b841u &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    shot = connection.screenshot();
  }
  EXPECT_EQ(at(shot, check[0] + 2, check[1] + 2), 0xf5b841u) << "the check box is not amber";
  // The selector's face is the page background between its text and its arrow, and the arrow
  // is drawn in the muted colour near its right edge.
  const int middle = select[1] + select[3] / 2;
  // 26 px from the right edge is just left of the strip searched for the arrow below, which starts
  // at 22 px. An arrow that grew or moved left could reach this sample, so the two numbers have to
  // change together.
  EXPECT_EQ(at(shot, select[0] + select[2] - 26, middle), 0x12161cu)
      << std::hex << at(shot, select[0] + select[2] - 26, middle);
  EXPECT_EQ(at(shot, select[0] + 2, select[1] + 2), 0x12161cu) << "a native face under the corner";
  bool arrow = false;
  // The search covers 14 columns, from 22 to 9 px before the right edge, and 9 rows around the
  // middle. One pixel of the exact muted colour is enough, so smoothed edges of the arrow do not
  // matter.
  for (int x = select[0] + select[2] - 22; x < select[0] + select[2] - 8; ++x) {
    for (int y = middle - 4; y <= middle + 4; ++y) arrow = arrow || at(shot, x, y) == 0x8b99a8u;
  }
  EXPECT_TRUE(arrow) << "no arrow on the selector";

  EXPECT_EQ(close_window(*probe), 0);
}

// The script replaces the page's own manifest and installed variables and calls its render(), so
// the layout can be tested without a server. Renaming any of these in the page breaks this script.
TEST_F(LauncherWindow, KeepsFeedbackInViewWrapsLongNamesAndHoldsTheFocusInTheDialog) {
  // The folder gives the page an installation to work with. The script then waits for the banner
  // of the failed first refresh before it puts in its own catalogue, so that a late answer does
  // not draw over it.
  write_text(m_home / "Saved Games" / "DCS" / "Liveries" / "keep.txt", "");
  // The first refresh fails on a closed port; the page then draws a catalogue of 17 packs, the
  // last one with a long name, as a refresh would.
  auto probe = start_probe(R"js(
      const $ = (id) => document.getElementById(id);
      while ($('banner').hidden) await new Promise((resolve) => setTimeout(resolve, 50));
      const packs = Array.from({ length: 17 }, (_, index) => ({
        id: index + 1, name: index === 16 ? 'Heritage'.repeat(30) : `Pack ${index + 1}`,
        aircraft: ['F-16C_50'], liveries: ['F-16C_50/Livery'], version: 1, size_bytes: 1000 }));
      manifest = { squadrons: [{ tag: 'ORN', name: 'Ornaway', packs }] };
      installed = { 1: { name: 'Pack 1', version: 1, liveries: ['F-16C_50/Livery'] } };
      render();
      const inView = (element) => {
        const box = element.getBoundingClientRect();
        const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return box.height > 0 && box.top >= 0 && box.bottom <= innerHeight &&
               (found === element || element.contains(found));
      };
      const area = $('scroll-area');
      area.scrollTo(0, area.scrollHeight);
      post('scrolled', area.scrollTop > 300);
      banner('Pack 17 : erreur');
      post('banner', inView($('banner')));
      $('btn-settings').click();
      post('settings', inView($('server-url')));
      $('btn-settings').click();
      const name = document.querySelector('#pack-17 .pack-name');
      post('wrapped', name.scrollWidth <= name.clientWidth && name.getBoundingClientRect().height > 40 &&
                      document.documentElement.scrollWidth <= innerWidth);

      const remove = document.querySelector('#pack-1 [data-uninstall]');
      remove.focus();
      remove.click();
      const focused = () => document.activeElement.id || document.activeElement.textContent;
      const trail = [focused()];
      for (const shiftKey of [false, false, true]) {
        const tab = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
        document.activeElement.dispatchEvent(tab);
        trail.push(focused());
      }
      $('modal-cancel').click();
      trail.push(focused());
      post('focus', trail);
  )js",
                           "localStorage.setItem('ow_server', 'http://127.0.0.1:9');");
  // The long name is 'Heritage' 30 times, 240 letters without a space, so it fits only if the page
  // breaks inside words. A height above 40 px shows that it really runs over several lines instead
  // of being cut.
  auto values = reports(*probe);
  EXPECT_EQ(values["scrolled"], true);
  EXPECT_EQ(values["banner"], true) << "the error is out of view";
  EXPECT_EQ(values["settings"], true) << "the settings panel is out of view";
  EXPECT_EQ(values["wrapped"], true);
  // The trail reads: opening puts the focus on the cancel button, Tab moves to confirm, Tab again
  // wraps to cancel, Shift+Tab goes back to confirm, and closing returns to the card's button,
  // which has no id and is listed by its text. Key events made by a script do not move the focus
  // in a browser, so these moves come from the page's own key handler.
  EXPECT_EQ(values["focus"], Json::parse(R"(["modal-cancel", "modal-confirm", "modal-cancel",
                                            "modal-confirm", "Retirer"])"));
  EXPECT_EQ(close_window(*probe), 0);
}

// What a probe script uses to wait and to look: `sleep(ms)`, `frame()` (after the next paint)
// and `between(element)` (wholly between the top area and the footer, and what the pointer finds
// at its centre).
constexpr std::string_view page_helpers = R"js(
      const $ = (id) => document.getElementById(id);
      const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
      const between = (element) => {
        const top = document.querySelector('.top-area').getBoundingClientRect().bottom;
        const bottom = document.querySelector('.foot').getBoundingClientRect().top;
        const box = element.getBoundingClientRect();
        const found = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return box.height > 0 && box.top >= top && box.bottom <= bottom &&
               (found === element || element.contains(found));
      };
)js";

// The script has two parts: it first samples the progress display of the last card during a real
// installation, then follows the position of a card in the middle while the banner and the
// settings panel open and close above it.
TEST_F(LauncherWindow, KeepsTheInstallingLastCardWholeAndTheCardsInPlaceWhenTheTopAreaChanges) {
  // Declared before the server process, so the folder is destroyed after it and the archives stay
  // in place as long as the server may read them.
  TemporaryFolder packs;
  write_stored_zip(packs / "small.zip",
                   {{"Liveries/F-16C_50/Small/description.lua", "livery = {}"}});
  // The 3,000,000 byte file makes the download long enough to be reported in several steps. With a
  // tiny archive the check for at least two download labels below could not hold.
  write_stored_zip(packs / "large.zip",
                   {{"Liveries/F-16C_50/Large/description.lua", "livery = {}"},
                    {"Liveries/F-16C_50/Large/large.dds", std::string(3'000'000, 'x')}});
  Json list = Json::array();
  // Twelve cards make the list longer than the view, so the last card starts at the very bottom
  // edge, where the progress lines it gains could fall out of sight. Only that card uses the large
  // archive.
  for (int id = 1; id <= 12; ++id) {
    const bool last = id == 12;
    list.push_back({{"id", id},
                    {"name", "Pack " + std::to_string(id)},
                    {"description", "Livrée de test"},
                    {"aircraft", {"F-16C_50"}},
                    {"version", 1},
                    {"liveries", {last ? "F-16C_50/Large" : "F-16C_50/Small"}},
                    {"archive", last ? "large.zip" : "small.zip"}});
  }
  // The additional brace level around the squadron object makes "squadrons" an array with one
  // element, which is the shape the page walks through.
  write_text(
      packs / "catalogue.json",
      Json({{"squadrons", {{{"tag", "ORN"}, {"name", "Ornaway"}, {"packs", list}}}}}).dump());
  PackServerProcess server(packs.path());
  // An empty address means that the server did not come up. The test stops here with the server's
  // own error text instead of waiting for a page that can never show the catalogue.
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();
  write_text(m_home / "Saved Games" / "DCS" / "Liveries" / "keep.txt", "");

  // The observer is registered before the click, so the first change of the progress display is
  // caught too. It records a sample at each change while the progress is visible, together with
  // whether the track and the label are in view at that moment. Checking only at the end would
  // miss a card that slipped away for a short time.
  auto probe =
      start_probe(std::string(page_helpers) + R"js(
      while (!$('status-line').textContent.includes('escadrille')) await sleep(50);
      const area = $('scroll-area');
      area.scrollTo(0, area.scrollHeight);
      const card = $('pack-12');
      const samples = [];
      new MutationObserver(() => {
        if (card.querySelector('.progress').hidden) return;
        samples.push([card.querySelector('.progress-label').textContent,
                      between(card.querySelector('.progress')),
                      between(card.querySelector('.progress-label'))]);
      }).observe(card, { subtree: true, attributes: true, childList: true, characterData: true });
      card.querySelector('[data-install]').click();
      while (!document.querySelector('#pack-12 .state.installed')) await sleep(20);
      post('samples', samples);

      $('pack-6').scrollIntoView({ block: 'center' });
      await frame();
      const top = () => Math.round($('pack-6').getBoundingClientRect().top);
      const tops = [top()];
      banner('Pack 6 : erreur');
      await frame();
      tops.push(top());
      $('btn-settings').click();
      await frame();
      tops.push(top());
      $('btn-settings').click();
      $('btn-banner-close').click();
      await frame();
      tops.push(top());
      post('tops', tops);
  )js",
                  "localStorage.setItem('ow_server', " + Json(server.base_url()).dump() + ");");
  auto values = reports(*probe);

  const Json& samples = values["samples"];
  // This count also guards the loop: with no samples at all the expectations inside it would never
  // run, and the test would pass without having seen any progress.
  int downloads = 0;
  for (const Json& sample : samples) {
    const std::string label = sample[0].get<std::string>();
    downloads += label.starts_with("téléchargement") ? 1 : 0;
    EXPECT_EQ(sample[1], true) << "the track went out of view at \"" << label << '"';
    EXPECT_EQ(sample[2], true) << "the label went out of view at \"" << label << '"';
  }
  EXPECT_GE(downloads, 2) << samples;
  const Json& tops = values["tops"];
  // Four positions are recorded: at rest, with the banner, with the banner and the settings panel,
  // and after both are closed. The size is asserted first because the lines below index the array.
  ASSERT_EQ(tops.size(), 4u);
  EXPECT_EQ(tops[1], tops[0]) << "the error banner moved the card";
  EXPECT_EQ(tops[2], tops[0]) << "the settings panel moved the card";
  EXPECT_EQ(tops[3], tops[0]) << "closing them moved the card";
  EXPECT_EQ(close_window(*probe), 0);
}

// Real pointer and key events sent through the X server are used here, since a browser decides
// whether to show a keyboard focus ring from the kind of input that it last received. Events made
// by a script would not exercise that.
TEST_F(LauncherWindow, ShowsTheFocusRingInTheRemovalDialogOpenedFromTheKeyboard) {
  write_text(m_home / "Saved Games" / "DCS" / "Liveries" / "keep.txt", "");
  // The page reports where the card's "Retirer" is, each opening and closing of the dialog with
  // where its "Annuler" is, and after each key the focused element and its ring, once drawn.
  auto probe = start_probe(std::string(page_helpers) + R"js(
      while ($('banner').hidden) await sleep(50);
      banner('');
      const packs = [{ id: 1, name: 'Pack 1', aircraft: ['F-16C_50'], liveries: ['F-16C_50/Livery'],
                       version: 1, size_bytes: 1000 }];
      manifest = { squadrons: [{ tag: 'ORN', name: 'Ornaway', packs }] };
      installed = { 1: { name: 'Pack 1', version: 1, liveries: ['F-16C_50/Livery'] } };
      render();
      const box = (element) => {
        const rect = element.getBoundingClientRect();
        return [rect.left, rect.top, rect.right, rect.bottom].map(Math.round);
      };
      new MutationObserver(() => post('dialog', { open: !$('modal-backdrop').hidden, cancel: box($('modal-cancel')) }))
        .observe($('modal-backdrop'), { attributes: true });
      document.addEventListener('keyup', async () => {
        await frame();
        await frame();
        const element = document.activeElement;
        const style = getComputedStyle(element);
        post('focus', { id: element.id, ring: [style.outlineStyle, style.outlineColor], box: box(element) });
      });
      await frame();
      post('ready', box(document.querySelector('#pack-1 [data-uninstall]')));
  )js",
                           "localStorage.setItem('ow_server', 'http://127.0.0.1:9');");
  // Reads on until the wanted key arrives and drops the reports before it, so the test must ask in
  // the order in which the page posts. A 'failure' report is recorded but reading continues. When
  // no more lines come, the result is null, which the assertions at the call sites catch.
  const auto report = [&](const std::string& wanted) {
    while (const auto line = probe->read_line(patience)) {
      const Json value = Json::parse(*line);
      if (value["key"] == "failure") ADD_FAILURE() << value["value"];
      if (value["key"] == wanted) return value["value"];
    }
    ADD_FAILURE() << "no " << wanted << "; stderr: " << read_text(m_home / "stderr.txt");
    return Json();
  };
  const Json remove = report("ready");
  // The click below needs four numbers, so a missing report has to stop the test here.
  ASSERT_TRUE(remove.is_array()) << remove;
  XConnection connection(display_name());
  const auto window = connection.wait_for_window("Ornaway", patience);
  ASSERT_TRUE(window.has_value());
  const WindowFacts facts = connection.facts(*window);
  const std::string id = std::to_string(*window);
  // Each call runs a separate xdotool process to its end, so one action has been sent before the
  // next begins. It gets the same environment as the launcher and therefore acts on the same
  // private display.
  const auto xdotool = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    Process tool(arguments,
                 {.environment = user_environment(), .error_file = m_home / "xdotool.txt"});
    EXPECT_EQ(tool.wait(patience), 0) << read_text(m_home / "xdotool.txt");
  };
  // The box holds left, top, right and bottom, so the centre is the mean of opposite edges: 100
  // and 180 give 140. The page's coordinates can be used as they are because --window makes the
  // position relative to the window.
  const auto click = [&](const Json& box) {
    xdotool({"mousemove", "--window", id, "--sync",
             std::to_string((box[0].get<int>() + box[2].get<int>()) / 2),
             std::to_string((box[1].get<int>() + box[3].get<int>()) / 2), "click", "1"});
  };
  // Keys sent without a window go to whichever one has the focus, so the launcher must be the
  // active window before the key presses below. --sync waits until it is.
  xdotool({"windowactivate", "--sync", id});

  // The player first opens the dialog with the pointer and answers "Annuler" with it: the focus
  // goes back to "Retirer", where Enter opens the dialog again.
  click(remove);
  // The report made at opening carries the position of the cancel button while it is laid out.
  // That box is used for the next click, as a hidden dialog has no size to measure.
  const Json opened = report("dialog");
  ASSERT_EQ(opened["open"], true);
  click(opened["cancel"]);
  ASSERT_EQ(report("dialog")["open"], false);
  // Away from the buttons, which brighten under the pointer, ring included.
  xdotool({"mousemove", "--window", id, "--sync", "10", "600"});

  // The ring is drawn 1 px outside the control, 2 px wide: amber just outside each edge. The
  // frame may come a while after the page has its style on a busy machine without a GPU.
  const auto ring_in = [&](const Screenshot& shot, const Json& box) {
    // Walks five pixels outwards from just inside an edge and accepts the first exact amber one.
    // With a left edge at 100, step 0 is inside the control, 99 is the gap and 98 and 97 are the
    // ring, found at step 2. The spare step allows for rounded coordinates.
    const auto amber_near = [&](int x, int y, int dx, int dy) {
      for (int step = 0; step <= 4; ++step) {
        if (shot.at(facts.x + x + step * dx, facts.y + y + step * dy) == 0xf5b841u) return true;
      }
      return false;
    };
    const int left = box[0].get<int>(), top = box[1].get<int>(), right = box[2].get<int>(),
              bottom = box[3].get<int>();
    const int middle_x = (left + right) / 2, middle_y = (top + bottom) / 2;
    // Right and bottom are the first coordinates past the box, hence the - 1 to begin inside it. A
    // ring that is cut off on a single side fails, because all four sides must show amber.
    return amber_near(left, middle_y, -1, 0) && amber_near(right - 1, middle_y, 1, 0) &&
           amber_near(middle_x, top, 0, -1) && amber_near(middle_x, bottom - 1, 0, 1);
  };
  const auto ring_drawn = [&](const Json& box) {
    // The first look happens before the deadline is tested, so a ring that is already there
    // returns at once. The other calls take a new screenshot every 100 ms.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ring_in(connection.screenshot(), box)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  };
  // 245, 184, 65 is 0xf5b841, the colour that ring_in() looks for on the screen. Change both when
  // the theme's amber changes.
  const Json amber_ring = Json::array({"solid", "rgb(245, 184, 65)"});
  // Return presses the card's button, which has the focus again after the dialog closed, and opens
  // the dialog on cancel. The first Tab goes to confirm and the second wraps back to cancel, so
  // each row depends on the one before it.
  for (const auto& [key, focused] :
       {std::pair{"Return", "modal-cancel"}, {"Tab", "modal-confirm"}, {"Tab", "modal-cancel"}}) {
    SCOPED_TRACE(key);
    xdotool({"key", key});
    // The page posts this two frames after the key is released. Waiting for it before the next key
    // keeps each report paired with its own key press; the 'dialog' report that Return causes is
    // skipped on the way.
    const Json seen = report("focus");
    EXPECT_EQ(seen["id"], focused);
    EXPECT_EQ(seen["ring"], amber_ring);
    ASSERT_TRUE(seen.contains("box")) << seen;
    EXPECT_TRUE(ring_drawn(seen["box"])) << "no ring on screen";
  }
  EXPECT_EQ(close_window(*probe), 0);
}

// The open list is a popup outside the page's document, so the script cannot examine its colours.
// The test compares screenshots taken before and after the click instead.
TEST_F(LauncherWindow, OpensTheSelectorsListInTheThemesDarkVariant) {
  // Two installations give the list two rows. The pixels are taken from the second, because the
  // selected first row may be drawn in a highlight colour.
  write_text(m_home / "Saved Games" / "DCS" / "Liveries" / "keep.txt", "");
  write_text(m_home / "Saved Games" / "DCS.openbeta" / "Liveries" / "keep.txt", "");
  auto probe = start_probe(std::string(page_helpers) + R"js(
      while ($('dcs-select').options.length < 2) await sleep(50);
      await frame();
      const box = $('dcs-select').getBoundingClientRect();
      post('select', [box.left, box.top, box.right, box.bottom].map(Math.round));
      post('ready', true);
  )js",
                           "localStorage.setItem('ow_server', 'http://127.0.0.1:9');");
  // Stays empty if the page fails before it posts the box. The loop ends at 'ready' or 'failure'
  // rather than at 'done', and the assertion after it stops the test when there is nothing to
  // click on.
  std::optional<Json> select;
  while (const auto line = probe->read_line(patience)) {
    const Json value = Json::parse(*line);
    if (value["key"] == "select") select = value["value"];
    if (value["key"] == "failure") ADD_FAILURE() << value["value"];
    if (value["key"] == "ready" || value["key"] == "failure") break;
  }
  ASSERT_TRUE(select.has_value()) << read_text(m_home / "stderr.txt");
  XConnection connection(display_name());
  const auto window = connection.wait_for_window("Ornaway", patience);
  ASSERT_TRUE(window.has_value());
  const WindowFacts facts = connection.facts(*window);
  const int left = (*select)[0].get<int>(), right = (*select)[2].get<int>(),
            bottom = (*select)[3].get<int>();
  // The second row of the open list, below the selected first one.
  const auto light_and_changed = [&](const Screenshot& shot, const Screenshot& before) {
    // Gives two whole percentages for a strip 14 rows high and 4 px narrower than the selector on
    // each side. A pixel is light when its channels add up to more than 480, an average above 160:
    // white gives 765, the page background 68. The selector has to be wider than 8 px for the
    // strip to hold any pixels.
    int light = 0, changed = 0, all = 0;
    for (int y = bottom + 30; y < bottom + 44; ++y) {
      for (int x = left + 4; x < right - 4; ++x) {
        const std::uint32_t pixel = shot.at(facts.x + x, facts.y + y);
        light += ((pixel >> 16) + ((pixel >> 8) & 255) + (pixel & 255)) > 3 * 160 ? 1 : 0;
        changed += pixel != before.at(facts.x + x, facts.y + y) ? 1 : 0;
        ++all;
      }
    }
    return std::pair{light * 100 / all, changed * 100 / all};
  };
  // Taken before the click, as the picture with which the later ones are compared.
  const Screenshot closed = connection.screenshot();
  Process click({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(*window), "--sync",
                 std::to_string((left + right) / 2), std::to_string(bottom - 8), "click", "1"},
                {.environment = user_environment(), .error_file = m_home / "xdotool.txt"});
  ASSERT_EQ(click.wait(patience), 0) << read_text(m_home / "xdotool.txt");
  // The list is open once the pixels under the selector change.
  std::pair<int, int> seen{0, 0};
  // The list counts as open once half of the strip differs from the closed picture. A smaller
  // change, such as the pointer passing over it, does not end the wait.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (seen.second < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    seen = light_and_changed(connection.screenshot(), closed);
  }
  EXPECT_GE(seen.second, 50) << "the list did not open";
  // Up to a fifth of the strip may be light, which leaves room for the row's text on a dark face.
  // A light list would be far above that.
  EXPECT_LT(seen.first, 20) << "the open list is light: " << seen.first << " % light pixels";
  // The open list holds the pointer and the keyboard: it closes before the window can.
  Process escape({"/usr/bin/xdotool", "key", "Escape"},
                 {.environment = user_environment(), .error_file = m_home / "xdotool.txt"});
  EXPECT_EQ(escape.wait(patience), 0) << read_text(m_home / "xdotool.txt");
  EXPECT_EQ(close_window(*probe), 0);
}

// Starts the plain launcher instead of the probe, as nothing has to be read from the page. This
// also lets the end of the test require an empty error output.
TEST_F(LauncherWindow, CannotBeMadeSmallerThan720By520ButGrowsWithoutLimit) {
  Process launcher({ORNAWAY_LAUNCHER},
                   {.environment = user_environment(), .error_file = m_home / "stderr.txt"});
  XConnection connection(display_name());
  const auto window = connection.wait_for_window("Ornaway", patience);
  ASSERT_TRUE(window.has_value());
  // Asks for a size and polls up to 50 times, 100 ms apart, because the window manager answers
  // later. The loop ends at the first change of either dimension, so each request has to lead to a
  // size different from the current one, or it waits the full 5 s.
  const auto size_after_asking = [&](int width, int height) {
    const WindowFacts before = connection.facts(*window);
    connection.request_size(*window, width, height);
    WindowFacts now = before;
    for (int attempt = 0; attempt < 50 && now.width == before.width && now.height == before.height;
         ++attempt) {
      std::this_thread::sleep_for(100ms);
      now = connection.facts(*window);
    }
    return std::pair{now.width, now.height};
  };
  EXPECT_EQ(size_after_asking(500, 400), (std::pair{720, 520}));
  EXPECT_EQ(size_after_asking(1260, 780), (std::pair{1260, 780}));
  // The minimum applies to each dimension by itself: 719 is raised to 720, while the height of 900
  // is granted as asked.
  EXPECT_EQ(size_after_asking(719, 900), (std::pair{720, 900}));

  connection.request_close(*window);
  EXPECT_EQ(launcher.wait(20s), 0);
  EXPECT_EQ(read_text(m_home / "stderr.txt"), "");
}

TEST_F(LauncherWindow, ServesEveryPageFileByteForByteWithoutASecurityPolicy) {
  // Fetching from inside the page tests what the web view really receives, headers included.
  // Browsers offer crypto.subtle only in a secure context, so the hashes also depend on the page's
  // custom scheme being treated as one; otherwise the script ends in 'failure'.
  auto probe = start_probe(R"js(
      const hex = (buffer) =>
        [...new Uint8Array(buffer)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
      for (const path of ['/', '/index.html', '/style.css', '/main.js', '/logo.png',
                          '/missing.js', '/index.html/extra']) {
        const response = await fetch(path);
        const bytes = await response.arrayBuffer();
        post(path, {
          status: response.status,
          type: response.headers.get('content-type'),
          policy: response.headers.get('content-security-policy'),
          sha256: hex(await crypto.subtle.digest('SHA-256', bytes)),
        });
      }
      post('policy-meta', document.querySelector('meta[http-equiv]') !== null);
  )js");
  auto values = reports(*probe);
  // Maps each address to the source file and content type expected for it. The root and
  // /index.html must give the same file.
  const std::map<std::string, std::pair<std::string, std::string>> files{
      {"/", {"index.html", "text/html"}},        {"/index.html", {"index.html", "text/html"}},
      {"/style.css", {"style.css", "text/css"}}, {"/main.js", {"main.js", "text/javascript"}},
      {"/logo.png", {"logo.png", "image/png"}},
  };
  for (const auto& [path, file] : files) {
    SCOPED_TRACE(path);
    const Json& served = values[path];
    EXPECT_EQ(served["status"], 200);
    // Only the start is compared, so a type that carries a charset after it is accepted as well.
    EXPECT_TRUE(served.value("type", "").starts_with(file.second)) << served;
    EXPECT_TRUE(served["policy"].is_null());
    EXPECT_EQ(served["sha256"],
              sha256_hex(read_text(std::string(ORNAWAY_WEB_DIR) + "/" + file.first)));
  }
  // Unknown paths must give an error, not the start page. The second address checks that a real
  // file name followed by a further segment does not match that file.
  EXPECT_EQ(values["/missing.js"]["status"], 404);
  EXPECT_EQ(values["/index.html/extra"]["status"], 404);
  EXPECT_EQ(values["policy-meta"], false);
  EXPECT_EQ(close_window(*probe), 0);
}

TEST_F(LauncherWindow, CarriesCommandsAndAnswersBetweenThePageAndTheCore) {
  // Three folders are laid out and two installations are expected below, so the detection has to
  // leave one of them out.
  write_text(m_home / "Saved Games" / "DCS.openbeta" / "Liveries" / "keep.txt", "");
  write_text(m_home / "Saved Games" / "DCS" / "Config" / "keep.txt", "");
  write_text(m_home / "Saved Games" / "Other" / "keep.txt", "");
  // Each call goes through settle(), so a rejection becomes a value to compare and the following
  // calls still run. Promise.all puts two calls in flight at once, which shows that each answer
  // returns to its own caller.
  auto probe = start_probe(R"js(
      const { invoke, listen, version } = window.__ORNAWAY__;
      post('version', await settle(version()));
      post('listen', await settle(listen('pack-progress', () => {}).then((stop) => typeof stop)));
      post('detect', await settle(invoke('detect_dcs_dirs')));
      post('together', await settle(Promise.all([version(), invoke('detect_dcs_dirs', {})])));
      post('installed', await settle(invoke('get_installed', { liveriesDir: '/nowhere/Liveries' })));
      post('missing', await settle(invoke('get_installed', {})));
      post('refused', await settle(invoke('plugin:window|set_title', { title: 'Autre' })));
      post('unknown', await settle(invoke('no_such_command', {})));
  )js");
  auto values = reports(*probe);

  EXPECT_EQ(values["version"], Json::parse(R"({"ok": "0.3.1"})"));
  EXPECT_EQ(values["listen"], Json::parse(R"({"ok": "function"})"));

  // The page gets what the same command gives through a bridge in this process.
  const auto direct = [&] {
    // The guard is local to the lambda, so this process has the launcher's home only while the
    // command runs. It must be created before invoke(), or the command would look in the tester's
    // own home.
    const EnvironmentGuard home("HOME", m_home.path().string());
    return invoke("detect_dcs_dirs");
  }();
  ASSERT_TRUE(direct.answer.has_value());
  ASSERT_EQ(direct.answer->size(), 2u);
  EXPECT_EQ(values["detect"], Json({{"ok", *direct.answer}}));
  // Promise.all keeps the order of its arguments, so the version comes first whichever answer
  // arrived first.
  EXPECT_EQ(values["together"], Json({{"ok", Json::array({"0.3.1", *direct.answer})}}));

  EXPECT_EQ(values["installed"], Json::parse(R"({"ok": {}})"));
  EXPECT_EQ(values["missing"]["error"],
            "invalid args `liveriesDir` for command `get_installed`: command get_installed "
            "missing required key liveriesDir");
  EXPECT_EQ(values["refused"]["error"], "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(values["unknown"]["error"], "Command no_such_command not found");

  XConnection connection(display_name());
  const auto window = connection.wait_for_window("Ornaway", patience);
  ASSERT_TRUE(window.has_value());
  // The error text alone would not show that the refused command had no effect, so the title is
  // read from outside as well.
  EXPECT_EQ(connection.facts(*window).title, "Ornaway") << "a refused call changed the title";
  connection.request_close(*window);
  EXPECT_EQ(probe->wait(20s), 0);
}

// Follows one pack from the server's catalogue to the files on disk and back through
// get_installed, with the events that the page receives in between.
TEST_F(LauncherWindow, InstallsAPackWithItsProgressEventsFromTheWorkerThreads) {
  TemporaryFolder packs;
  write_stored_zip(packs / "viper.zip", {{"Liveries/F-16C_50/Tiger/", ""},
                                         {"Liveries/F-16C_50/Tiger/description.lua", "livery = {}"},
                                         {"Liveries/F-16C_50/Tiger/tiger.dds", "DDS "}});
  // The catalogue gives no size, hash or address for the archive. The script copies those keys
  // from the manifest that it fetched, as install_pack takes the pack in that form.
  write_text(packs / "catalogue.json", R"({"squadrons": [{"tag": "ORN", "name": "Ornaway",
    "packs": [{"id": 7, "name": "Tiger", "aircraft": ["F-16C_50"], "version": 2,
               "liveries": ["F-16C_50/Tiger"], "archive": "viper.zip"}]}]})");
  PackServerProcess server(packs.path());
  ASSERT_FALSE(server.base_url().empty()) << server.standard_error();
  // Only a path so far: nothing creates this folder beforehand, so the installation has to make
  // it.
  const auto liveries = m_home / "Saved Games" / "DCS" / "Liveries";

  // dump() turns the address and the path into quoted and escaped JSON strings, which are valid
  // JavaScript literals. Pasting the raw text in would break on a quote or a backslash. The
  // listener is awaited before the installation starts, or early events could be lost.
  auto probe = start_probe(R"js(
      const { invoke, listen } = window.__ORNAWAY__;
      const events = [];
      await listen('pack-progress', (event) => events.push(event.payload));
      const manifest = await invoke('fetch_manifest', { baseUrl: )js" +
                           Json(server.base_url() + "/").dump() + R"js( });
      const entry = manifest.squadrons[0].packs[0];
      const pack = {};
      for (const key of ['id', 'name', 'version', 'sha256', 'url', 'liveries', 'size_bytes'])
        pack[key] = entry[key];
      const liveriesDir = )js" +
                           Json(liveries.string()).dump() + R"js(;
      post('install', await settle(invoke('install_pack', { pack, liveriesDir, aliases: [] })));
      post('events', events);
      post('size', entry.size_bytes);
      post('installed', await settle(invoke('get_installed', { liveriesDir })));
      post('unreachable', await settle(invoke('fetch_manifest', { baseUrl: '' })));
  )js");
  auto values = reports(*probe);

  EXPECT_EQ(values["install"], Json::parse(R"({"ok": null})"));
  const Json size = values["size"];
  // The archive's size is not fixed in the test, so the value from the manifest is used for both
  // done and total. The comparison covers number and order: one finished download, extraction at 0
  // of 1, then 1 of 1. As the page posts the array once the installation is answered, it also
  // shows that the events arrive before the answer.
  EXPECT_EQ(values["events"],
            Json::array({{{"done", size}, {"pack_id", 7}, {"phase", "download"}, {"total", size}},
                         {{"done", 0}, {"pack_id", 7}, {"phase", "extract"}, {"total", 1}},
                         {{"done", 1}, {"pack_id", 7}, {"phase", "done"}, {"total", 1}}}));
  // The record is keyed by the pack's id as text, since JSON object keys are strings: 7 becomes
  // "7".
  EXPECT_EQ(values["installed"], Json::parse(R"({"ok": {"7": {"name": "Tiger", "version": 2,
                                         "liveries": ["F-16C_50/Tiger"]}}})"));
  EXPECT_EQ(read_text(liveries / "F-16C_50/Tiger/tiger.dds"), "DDS ");
  EXPECT_EQ(values["unreachable"],
            Json::parse(R"({"error": "Serveur injoignable : builder error"})"));
  EXPECT_EQ(close_window(*probe), 0);
}

TEST_F(LauncherWindow, KeepsThePagesLocalStorageFromOneRunToTheNext) {
  // The clock count makes the value differ between runs, so an old value cannot pass for the new
  // one. The accented letter checks that text beyond ASCII survives the storage.
  const std::string token =
      "gardé-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  {
    // The inner block destroys the first process before the second starts, so the value has to
    // come from the profile on disk and not from a process that is still running.
    auto first = start_probe("localStorage.setItem('ow_probe', '" + token +
                             "'); post('stored', localStorage.getItem('ow_probe'));");
    EXPECT_EQ(reports(*first)["stored"], token);
    EXPECT_EQ(close_window(*first), 0);
  }
  EXPECT_TRUE(std::filesystem::is_directory(m_home / "data" / "fr.ornaway.ornaway"))
      << "the profile is not in the user's data folder";
  // This script writes nothing to the storage. Both runs use the same m_home, and that shared
  // folder is what carries the value over.
  auto second = start_probe("post('kept', localStorage.getItem('ow_probe'));");
  EXPECT_EQ(reports(*second)["kept"], token);
  EXPECT_EQ(close_window(*second), 0);
}

TEST_F(LauncherWindow, DoesNotZoomOnTheKeyboardShortcutsOrTheWheel) {
  // The listeners stay active after 'done', so their reports arrive while the test sends its
  // input. The 300 ms delay gives a zoom time to take effect before the width and the pixel ratio
  // are read.
  auto probe = start_probe(R"js(
      const report = (what) => setTimeout(() => post(what, [innerWidth, devicePixelRatio]), 300);
      document.addEventListener('keydown', (event) => report('key ' + event.key));
      document.addEventListener('wheel', () => report('wheel'), { passive: true });
  )js");
  // Returns at 'done', which the page posts after both listeners are in place. Keys sent earlier
  // could be missed.
  auto values = reports(*probe);
  XConnection connection(display_name());
  const auto window = connection.wait_for_window("Ornaway", patience);
  ASSERT_TRUE(window.has_value());

  const auto xdotool = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    Process tool(arguments,
                 {.environment = user_environment(), .error_file = m_home / "xdotool.txt"});
    EXPECT_EQ(tool.wait(patience), 0) << read_text(m_home / "xdotool.txt");
  };
  const std::string id = std::to_string(*window);
  xdotool({"windowactivate", "--sync", id});
  // Escape comes last as a marker: once its report is in, the shortcuts before it have had their
  // turn.
  xdotool({"key", "--delay", "100", "ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+minus",
           "ctrl+0", "Escape"});
  // The wheel reaches the window under the pointer. Under load the window manager may still be
  // placing the window when the pointer moves, so the turns are sent again until the page sees
  // one; what is checked is the scale after them.
  const auto turn_wheel = [&] {
    // In X, buttons 4 and 5 are the wheel turning up and down. Control is pressed and released
    // within the same call, so it does not stay down for later input.
    xdotool({"mousemove", "--window", id, "--sync", "400", "400", "keydown", "ctrl", "click", "4",
             "click", "4", "click", "5", "keyup", "ctrl"});
  };
  turn_wheel();

  // Every key and wheel turn reaches the page, and none of them changes its scale.
  std::set<std::string> seen;
  // Starts at 1 for the turn already sent above. Each 5 s without a line leads to one more, until
  // the assertion stops the test at 12, so the loop cannot run forever.
  int wheel_attempts = 1;
  while (!seen.contains("key Escape") || !seen.contains("wheel")) {
    const auto line = probe->read_line(std::chrono::seconds(5));
    if (!line) {
      ASSERT_LT(wheel_attempts, 12) << "the page saw only " << ::testing::PrintToString(seen);
      turn_wheel();
      ++wheel_attempts;
      continue;
    }
    const Json report = Json::parse(*line);
    seen.insert(report["key"].get<std::string>());
    // The window is 920 px wide at a ratio of 1. Zooming in would make innerWidth smaller or the
    // pixel ratio larger, so the pair shows a change of scale in either form.
    EXPECT_EQ(report["value"], Json::parse("[920, 1]")) << report["key"];
  }
  EXPECT_TRUE(seen.contains("key +") && seen.contains("key -") && seen.contains("key 0"))
      << ::testing::PrintToString(seen);
  EXPECT_EQ(close_window(*probe), 0);
}

// Both display variables are taken away, so no window can open, and the test looks at the output,
// the exit status and the error text alone.
TEST_F(LauncherWindow, WithoutADisplayEndsWithStatus101AndTheStartupText) {
  Process launcher({ORNAWAY_LAUNCHER},
                   {.environment = environment_with({"DISPLAY", "WAYLAND_DISPLAY"},
                                                    {"HOME=" + m_home.path().string()}),
                    .error_file = m_home / "stderr.txt"});
  // No line arrives because the process ends without writing one. Reading first also means that
  // the process has had time to finish before its status is asked for.
  EXPECT_EQ(launcher.read_line(patience), std::nullopt) << "nothing on standard output";
  EXPECT_EQ(launcher.wait(patience), 101);
  EXPECT_EQ(read_text(m_home / "stderr.txt"),
            "erreur au lancement de Ornaway: aucun affichage graphique n'est disponible\n");
}

}  // namespace
}  // namespace ornaway::testing
