// Full-screen video in the real web view, whichever compositing the machine gets: every way a page
// asks for full screen shows the film on the screen, moving, and the window shows it again after.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "gui_fixture.h"
#include "page_script.h"

namespace {

using testing_support::Activate;
using testing_support::Box;
using testing_support::FakeHotKey;
using testing_support::GuiTest;
using testing_support::IsFullScreen;
using testing_support::LookAt;
using testing_support::MiddleOfScreen;
using testing_support::PortalServer;
using testing_support::PressKey;
using testing_support::RunFor;
using testing_support::RunUntil;
using testing_support::ScreenBoxOf;
using testing_support::ScreenLook;
using testing_support::StaysShown;
using testing_support::Xdotool;
using namespace std::chrono_literals;

class FullScreenTest : public GuiTest {
 public:
  // Whether a request line starting so was seen (beacons carry a query after their path).
  bool Requested(const std::string& start) {
    auto lines = server.Requests();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }

  // Runs a script as the user would act and waits for its value, when that is a number.
  std::optional<double> Evaluate(TForm1& form, const std::string& script) {
    const std::string text = testing_support::RunScript(form.WebBrowser1.widget(), script);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') return std::nullopt;
    return value;
  }

  // A demo title playing in a shown window, looping so that it outlasts the test.
  std::unique_ptr<TForm1> Playing(const std::string& title, TForm1Services services) {
    auto form = MakeForm(std::move(services));
    form->show();
    EXPECT_TRUE(RunUntil([&] { return Requested("GET /beacon/playing/" + title); }, 40s))
        << title << " did not play";
    Evaluate(*form, "document.getElementById('player').loop = true; 0");
    return form;
  }

  std::unique_ptr<TForm1> Playing(const std::string& title) {
    return Playing(title, Services(server.Url("/play/" + title + ".html")));
  }

  // The film's picture on the screen, as the page lays it out (inside the controls' bar's height).
  Box FilmOnScreen(TForm1& form) {
    const Box view = ScreenBoxOf(form.WebBrowser1.widget());
    const std::string rect = "document.getElementById('player').getBoundingClientRect()";
    const auto x = Evaluate(form, rect + ".x"), y = Evaluate(form, rect + ".y"),
               width = Evaluate(form, rect + ".width"), height = Evaluate(form, rect + ".height");
    if (!x || !y || !width || !height) return {0, 0, 0, 0};
    // Most of the picture: clear of the controls along its bottom and of any letterbox.
    return {view.x + int(*x + *width / 8), view.y + int(*y + *height / 8), int(*width * 3 / 4),
            int(*height / 2)};
  }

  // Whether the film is seen in a rectangle and stays so, judged once the film has played on for two
  // seconds: WebKit shows the last picture a moment before it drops it, and the picture may come a
  // moment later (the first full screen of a film readies the compositor).
  bool StaysSeen(TForm1& form, const std::function<Box()>& region, ScreenLook& look) {
    const auto start = Evaluate(form, "document.getElementById('player').currentTime");
    if (!start) return false;
    if (!RunUntil(
            [&] {
              return Evaluate(form, "document.getElementById('player').currentTime").value_or(0) > *start + 2;
            },
            20s))
      ADD_FAILURE() << "the film stood still";
    return StaysShown(region, look);
  }

  PortalServer server;
};

// How a page asks for full screen, and how the user leaves it.
struct Way {
  const char* what;
  const char* title;  // the demo page: film1 plays an MP4 file, film3 HLS through hls.js (MSE)
  std::function<void(FullScreenTest&, TForm1&)> enter;
  const char* leave;  // "Escape", "F11" (typed), or a script of the page's own
};

void PrintTo(const Way& way, std::ostream* out) { *out << way.what; }

class FullScreenWays : public FullScreenTest, public testing::WithParamInterface<Way> {};

void Script(FullScreenTest& test, TForm1& form, const std::string& script) {
  test.Evaluate(form, script + "; 0");
}

// The film element's own controls: WebKit puts their full-screen button in the film's top left
// corner, and a pointer over the film brings it up.
void ClickControlsButton(FullScreenTest& test, TForm1& form) {
  ASSERT_TRUE(Activate(form));
  const Box view = ScreenBoxOf(form.WebBrowser1.widget());
  const std::string rect = "document.getElementById('player').getBoundingClientRect()";
  const auto left = test.Evaluate(form, rect + ".left"), top = test.Evaluate(form, rect + ".top");
  ASSERT_TRUE(left && top);
  const int x = view.x + int(*left) + 28, y = view.y + int(*top) + 19;
  ASSERT_TRUE(RunUntil(
      [&] {
        Xdotool("mousemove " + std::to_string(x + 60) + " " + std::to_string(y + 60));
        RunFor(200ms);
        Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        RunFor(400ms);
        Xdotool("click 1");
        return RunUntil([&] { return IsFullScreen(form); }, 3s);
      },
      30s))
      << "the controls' full-screen button was not found at " << x << ", " << y;
}

void TypeOnPage(TForm1& form, const char* key) {
  ASSERT_TRUE(Activate(form));
  ASSERT_EQ(Xdotool(std::string("key ") + key), 0);
}

const Way kWays[] = {
    {"requestFullscreen() on the film", "film1",
     [](auto& t, auto& f) { Script(t, f, "document.getElementById('player').requestFullscreen()"); },
     "Escape"},
    {"webkitRequestFullscreen() on the film", "film1",
     [](auto& t, auto& f) { Script(t, f, "document.getElementById('player').webkitRequestFullscreen()"); },
     "F11"},
    {"webkitEnterFullscreen() on the film", "film1",
     [](auto& t, auto& f) { Script(t, f, "document.getElementById('player').webkitEnterFullscreen()"); },
     "document.webkitExitFullscreen()"},
    {"the film's own controls", "film1", ClickControlsButton, "Escape"},
    {"the page's own key", "film1", [](auto&, auto& f) { TypeOnPage(f, "f"); }, "document.exitFullscreen()"},
    {"a box around the film", "film1",
     [](auto& t, auto& f) { Script(t, f, "document.querySelector('.screen').requestFullscreen()"); },
     "Escape"},
    {"the whole page", "film1",
     [](auto& t, auto& f) { Script(t, f, "document.documentElement.requestFullscreen()"); }, "Escape"},
    {"requestFullscreen() on an MSE film", "film3",
     [](auto& t, auto& f) { Script(t, f, "document.getElementById('player').requestFullscreen()"); }, "F11"},
};

TEST_P(FullScreenWays, TheFilmIsSeenInFullScreenAndInTheWindowAfter) {
  const Way& way = GetParam();
  SCOPED_TRACE(way.what);
  auto form = Playing(way.title);
  ASSERT_FALSE(HasFatalFailure());
  ScreenLook look;
  ASSERT_TRUE(StaysSeen(
      *form, [&] { return FilmOnScreen(*form); }, look))
      << "not seen in the window: " << look;

  way.enter(*this, *form);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(RunUntil([&] { return IsFullScreen(*form) && form->InFullScreen(); })) << "not full screen";
  EXPECT_TRUE(StaysSeen(*form, MiddleOfScreen, look)) << "full screen, but the film is not seen: " << look;

  const std::string leave = way.leave;
  if (leave == "Escape" || leave == "F11") {
    PressKey(*form, leave == "Escape" ? GDK_KEY_Escape : GDK_KEY_F11);
  } else {
    Evaluate(*form, leave + "; 0");
  }
  ASSERT_TRUE(RunUntil([&] { return !IsFullScreen(*form) && !form->InFullScreen(); })) << "still full screen";
  ASSERT_TRUE(RunUntil([&] { return Evaluate(*form, "document.fullscreenElement ? 1 : 0") == 0.0; }));
  EXPECT_TRUE(StaysSeen(
      *form, [&] { return FilmOnScreen(*form); }, look))
      << "not seen in the window after: " << look;
  EXPECT_TRUE(dialogs.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, FullScreenWays, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<Way>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST_F(FullScreenTest, TheBossKeyPressedTwiceBringsTheFilmBackInFullScreen) {
  auto services = Services(server.Url("/play/film1.html"));
  auto hotkey = std::make_unique<FakeHotKey>();
  FakeHotKey* key = hotkey.get();
  services.hotkey = std::move(hotkey);
  auto form = Playing("film1", std::move(services));
  ASSERT_FALSE(HasFatalFailure());
  Evaluate(*form, "document.getElementById('player').requestFullscreen(); 0");
  ASSERT_TRUE(RunUntil([&] { return IsFullScreen(*form); }));
  ScreenLook look;
  ASSERT_TRUE(StaysSeen(*form, MiddleOfScreen, look)) << look;

  key->Press();
  ASSERT_TRUE(RunUntil([&] { return !form->get_visible(); }));
  RunFor(500ms);
  key->Press();
  ASSERT_TRUE(RunUntil([&] { return form->get_visible() && IsFullScreen(*form); }, 20s));
  EXPECT_TRUE(RunUntil([&] { return Evaluate(*form, "document.fullscreenElement ? 1 : 0") == 1.0; }))
      << "the page did not go back to full screen";
  EXPECT_TRUE(StaysSeen(*form, MiddleOfScreen, look))
      << "back in full screen, but the film is not seen: " << look;
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace

namespace {

WebKitHardwareAccelerationPolicy Policy(TForm1& form) {
  return webkit_settings_get_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(form.WebBrowser1.widget().gobj())));
}

// The program's channel is open to the page's scripts: a page that says its film is full screen
// when nothing is must not switch compositing on (it costs the machine a third more for every frame).
TEST_F(FullScreenTest, APageSayingSoItselfDoesNotSwitchCompositingOn) {
  auto form = Playing("film1");
  ASSERT_FALSE(HasFatalFailure());
  if (Policy(*form) != WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
    GTEST_SKIP() << "the view composites anyway";
  for (const char* frame : {"made-up", "another"})
    Evaluate(*form, std::string("window.webkit.messageHandlers.tivoraFullScreenVideo.postMessage('") + frame +
                        ":1'); 0");
  RunFor(1500ms);
  EXPECT_EQ(Policy(*form), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)
      << "the page's word turned compositing on";
  // The film's own full screen still does.
  Evaluate(*form, "document.getElementById('player').requestFullscreen(); 0");
  EXPECT_TRUE(RunUntil([&] { return Policy(*form) == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS; }));
  PressKey(*form, GDK_KEY_Escape);
  EXPECT_TRUE(RunUntil([&] { return Policy(*form) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER; }));
}

}  // namespace
