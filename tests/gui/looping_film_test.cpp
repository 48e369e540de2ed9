// Films with `loop`, as portals put a muted trailer on their pages, in the viewer's real window and
// web view with its web process extension: the page is left, by a click and by its own script, and
// the next page comes every time; a box around the film goes full screen and back, across the loop's
// turns, and the page keeps answering; the film loops at its end, never jumping back before it, and
// stays on the screen. The pages and films are tests/gui/looping_films, served from
// <build>/looping_films on a loopback server.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "gui_fixture.h"
#include "page_script.h"
// Xlib last: its macros clash with the C++ headers above.
#include <gdk/gdkx.h>

namespace {

using testing_support::Box;
using testing_support::IsFullScreen;
using testing_support::JsonNumber;
using testing_support::OneWindowTest;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;
using testing_support::ScreenBoxOf;
using testing_support::ScreenLook;
using testing_support::StaysShown;
using testing_support::Xdotool;
using namespace std::chrono_literals;

class LoopingFilmTest : public OneWindowTest {
 protected:
  static void SetUpTestSuite() { StartSite(TIVORA_WEB_EXTENSIONS, TIVORA_LOOPING_FILMS); }

  double FilmTime() {
    const auto time =
        JsonNumber(Evaluate("JSON.stringify({t: document.getElementById('film').currentTime})"), "t");
    return time ? *time : -1;
  }

  bool Shows(const std::string& path) {
    return Form().WebBrowser1.CurrentUrl() == server->Url(path) && !Form().WebBrowser1.IsLoading();
  }

  // The film's page, once its film has played a moment.
  bool Playing(const std::string& film) {
    const std::string path = "/film.html?film=" + film;
    Form().WebBrowser1.Navigate(server->Url(path));
    return RunUntil([&] { return Shows(path); }) && RunUntil([&] {
             RunFor(100ms);
             return FilmTime() > 0.5;
           });
  }

  // A real click, through the X server, in the middle of an element of the page.
  bool Click(const std::string& element) {
    const std::string box = Evaluate("JSON.stringify((() => { const r = " + element +
                                     ".getBoundingClientRect(); return {x: r.x + r.width / 2, "
                                     "y: r.y + r.height / 2}; })())");
    const auto x = JsonNumber(box, "x"), y = JsonNumber(box, "y");
    if (!x || !y) return false;
    int origin_x = 0, origin_y = 0;
    Form().WebBrowser1.widget().get_window()->get_origin(origin_x, origin_y);
    const std::string window = std::to_string(GDK_WINDOW_XID(Form().get_window()->gobj()));
    return Xdotool("windowactivate --sync " + window) == 0 &&
           Xdotool("mousemove " + std::to_string(origin_x + int(*x)) + " " +
                   std::to_string(origin_y + int(*y)) + " click 1") == 0;
  }

  // After a hang, a new web process, so that the next case does not start in the stuck one.
  void StartAfresh() {
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(Form().WebBrowser1.widget().gobj()));
    Form().WebBrowser1.Navigate("about:blank");
    RunUntil([&] { return !Form().WebBrowser1.IsLoading(); });
  }
};

// ---- Leaving the page ----

struct Leaving {
  const char* what;
  std::function<bool(LoopingFilmTest&)> leave;
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.what; }

class LeavingTheFilm : public LoopingFilmTest, public testing::WithParamInterface<Leaving> {
 public:
  using LoopingFilmTest::Click;
  using LoopingFilmTest::Evaluate;
};

// The film still loading when the page is left: WebKit's seek for the loop then waited on the
// download, and the page's next change of state waited on that seek.
TEST_P(LeavingTheFilm, TheNextPageComesEveryTime) {
  constexpr int kTries = 20;
  int hung = 0;
  for (int i = 1; i <= kTries; ++i) {
    ASSERT_TRUE(Playing("long.mp4")) << "try " << i << ": the film did not play";
    ASSERT_TRUE(GetParam().leave(*this)) << "try " << i;
    if (!RunUntil([&] { return Shows("/next.html"); }, 10s)) {
      ++hung;
      ADD_FAILURE() << "try " << i << ": the next page did not come; the page shows "
                    << Form().WebBrowser1.CurrentUrl();
      StartAfresh();
    }
  }
  EXPECT_EQ(hung, 0) << "hung " << hung << " of " << kTries;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeavingTheFilm,
    testing::Values(Leaving{"a click on the page's link",
                            [](LoopingFilmTest& test) {
                              return static_cast<LeavingTheFilm&>(test).Click(
                                  "document.getElementById('next')");
                            }},
                    Leaving{"the page's own location.href", [](LoopingFilmTest& test) {
                              static_cast<LeavingTheFilm&>(test).Evaluate(
                                  "setTimeout(() => { location.href = 'next.html'; }, 0); 0");
                              return true;
                            }}));

// ---- A box around the film in full screen ----

struct FullScreenCase {
  const char* name;
  const char* film;  // and the page's query after it
  bool moves;        // whether the film goes on through the changes and turns meanwhile
};

void PrintTo(const FullScreenCase& c, std::ostream* out) { *out << c.name; }

class BoxFullScreen : public LoopingFilmTest, public testing::WithParamInterface<FullScreenCase> {};

// Twenty times in and out, about a second each. WebKit pauses a muted film for a moment whenever it
// leaves the viewport, as it does at each change, from the main thread: that pause waited on the
// loop's seek while the long film was loading. A film with its sound on is not paused, and the short
// one turns every 2.5 s meanwhile.
TEST_P(BoxFullScreen, GoesInAndOutWithThePageAnswering) {
  ASSERT_TRUE(Playing(GetParam().film));
  Evaluate(
      "window.turns = 0; document.getElementById('film').addEventListener('seeked', () => "
      "window.turns++); 0");
  for (int i = 1; i <= 20; ++i) {
    SCOPED_TRACE("time " + std::to_string(i));
    Evaluate("document.getElementById('box').requestFullscreen(); 0");
    ASSERT_TRUE(RunUntil([&] { return IsFullScreen(Form()); }, 10s)) << "not full screen";
    RunFor(500ms);
    Evaluate("document.exitFullscreen(); 0");
    ASSERT_TRUE(RunUntil([&] { return !IsFullScreen(Form()); }, 10s)) << "still full screen";
    // A hung web process answers no script.
    ASSERT_GE(FilmTime(), 0) << "the page does not answer";
  }
  if (GetParam().moves) {
    EXPECT_GE(JsonNumber(Evaluate("JSON.stringify({n: window.turns})"), "n").value_or(-1), 3)
        << "the film did not turn while its box went in and out";
    const double before = FilmTime();
    RunFor(500ms);
    EXPECT_NE(FilmTime(), before) << "the film stands still";
  }
}

INSTANTIATE_TEST_SUITE_P(Films, BoxFullScreen,
                         testing::Values(FullScreenCase{"long", "long.mp4", false},
                                         FullScreenCase{"short", "short.mp4", false},
                                         FullScreenCase{"short_with_sound", "short.mp4&sound=1", true}),
                         [](const testing::TestParamInfo<FullScreenCase>& info) { return info.param.name; });

// ---- The loop itself ----

struct Loop {
  const char* film;
  double length;  // seconds
  std::chrono::milliseconds watched;
  int turns;  // at least
};

void PrintTo(const Loop& loop, std::ostream* out) { *out << loop.film; }

class TheLoop : public LoopingFilmTest, public testing::WithParamInterface<Loop> {};

// The film's clock, read every 50 ms: it goes back only from its end to its start, as often as the
// time allows, the page hears of each turn as a seek (no "ended", no "pause"), and the film is on
// the screen after the turns.
TEST_P(TheLoop, TurnsAtTheEndOnlyAndGoesOnBeingShown) {
  const Loop& loop = GetParam();
  ASSERT_TRUE(Playing(loop.film));
  Evaluate(R"js((() => {
    const film = document.getElementById('film');
    const seen = window.seen = {turns: 0, jumps: [], events: {}};
    for (const name of ['ended', 'pause', 'seeked'])
      film.addEventListener(name, () => { seen.events[name] = (seen.events[name] || 0) + 1; });
    let last = film.currentTime;
    setInterval(() => {
      const now = film.currentTime;
      if (now < last - 0.05) {
        if (last > film.duration - 0.5 && now < 0.5) seen.turns++;
        else seen.jumps.push(last.toFixed(2) + ' -> ' + now.toFixed(2));
      }
      last = now;
    }, 50);
    return 0;
  })())js");
  RunFor(loop.watched);
  const std::string seen = Evaluate(
      "JSON.stringify({turns: seen.turns, jumps: seen.jumps.length, ended: seen.events.ended || 0, "
      "pause: seen.events.pause || 0, seeked: seen.events.seeked || 0, all: JSON.stringify(seen)})");
  EXPECT_GE(JsonNumber(seen, "turns").value_or(-1), loop.turns) << seen;
  EXPECT_EQ(JsonNumber(seen, "jumps").value_or(-1), 0) << seen;
  EXPECT_EQ(JsonNumber(seen, "ended").value_or(-1), 0) << seen;
  EXPECT_EQ(JsonNumber(seen, "pause").value_or(-1), 0) << seen;
  EXPECT_GE(JsonNumber(seen, "seeked").value_or(-1), loop.turns) << seen;

  const std::string rect = "document.getElementById('film').getBoundingClientRect()";
  const Box view = ScreenBoxOf(Form().WebBrowser1.widget());
  const auto x = JsonNumber(Evaluate("JSON.stringify({v: " + rect + ".x})"), "v"),
             y = JsonNumber(Evaluate("JSON.stringify({v: " + rect + ".y})"), "v");
  ASSERT_TRUE(x && y);
  ScreenLook look;
  EXPECT_TRUE(StaysShown(
      [&] {
        return Box{view.x + int(*x) + 60, view.y + int(*y) + 40, 360, 190};
      },
      look))
      << look;
}

INSTANTIATE_TEST_SUITE_P(
    Films, TheLoop,
    testing::Values(
        // Downloaded long before its end: WebKit's loop came back at the
        // download's end, 1.6 s in.
        Loop{"six.mp4", 6, 8s, 1},
        // Turns every 2.5 s: the film stood still at its end after a turn.
        Loop{"short.mp4", 2.5, 9s, 3}),
    [](const testing::TestParamInfo<Loop>& info) {
      return std::string(info.param.film).substr(0, std::string(info.param.film).find('.'));
    });

}  // namespace
