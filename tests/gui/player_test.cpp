// The web players that video portals build on, from npm as they ship, in the viewer's real window
// and web view: each plays its film, its own full-screen control fills the screen with the film
// going on, and Esc brings the window back as it was. The pages are tests/gui/players, served with
// the players and the films from <build>/players on a loopback server.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "browser/user_agent.h"
#include "gui_fixture.h"
#include "page_script.h"
// Xlib last: its macros clash with the C++ headers above.
#include <gdk/gdkx.h>

namespace {

using testing_support::Box;
using testing_support::BoxOf;
using testing_support::IsFullScreen;
using testing_support::JsonNumber;
using testing_support::MiddleOfScreen;
using testing_support::OneWindowTest;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;
using testing_support::ScreenBoxOf;
using testing_support::ScreenLook;
using testing_support::StaysShown;
using testing_support::Xdotool;
using namespace std::chrono_literals;

struct Player {
  const char* page;  // in tests/gui/players, without ".html"
  const char* what;  // the player and what it plays, for the messages
  // For a player that WebKitGTK does not let play reliably: what stands in its way (the test is
  // skipped, saying so). Null for every player that must play.
  const char* fault = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Player& player) { return out << player.page; }

// What portals ship, Chinese and international: players with their HLS, FLV and DASH engines.
const Player kPlayers[] = {
    {"dplayer", "DPlayer 1.27, HLS through hls.js (type 'hls')"},
    // Its engine moves the film's first picture to 0, so the B-frames before it decode at negative
    // times: the web process extension is what lets these two be seen.
    {"videojs", "video.js 8, HLS through its own engine (VHS, overrideNative)"},
    {"videojs-defaults", "video.js 8 with its defaults, HLS (its engine chosen by the user agent)"},
    {"plyr", "Plyr 3, HLS through hls.js"},
    {"xgplayer", "xgplayer 3, MP4"},
    {"xgplayer-hls", "xgplayer 3, HLS through xgplayer-hls"},
    {"artplayer", "ArtPlayer 5, HLS through hls.js"},
    {"mpegts", "mpegts.js 1.8, FLV (the page's own full-screen button)"},
    {"dashjs", "dash.js 5, DASH (the page's own full-screen button)"},
    {"shaka", "Shaka Player 5 with its controls, DASH"},
};

class PlayerTest : public OneWindowTest, public testing::WithParamInterface<Player> {
 protected:
  static void SetUpTestSuite() { StartSite(TIVORA_WEB_EXTENSIONS, TIVORA_PLAYER_SITE); }

  double FilmTime() {
    const auto time = JsonNumber(Evaluate("JSON.stringify({t: film().currentTime})"), "t");
    return time ? *time : -1;
  }

  // Waits, checking now and then, until the film has passed the given time.
  bool Passes(double seconds, std::chrono::milliseconds timeout) {
    return RunUntil(
        [&] {
          RunFor(200ms);
          return FilmTime() > seconds;
        },
        timeout);
  }

  // The middle of an element of the page in the screen's terms, and whether a click there reaches
  // it (nothing over it, not hidden from the pointer); nullopt when it is not on the page.
  struct Spot {
    int x, y;
    bool reachable;
    bool operator==(const Spot&) const = default;
  };
  std::optional<Spot> SpotOf(const std::string& element) {
    const std::string box =
        Evaluate("JSON.stringify((() => { const e = " + element +
                 "; const r = e.getBoundingClientRect(); const x = r.x + r.width / 2, y = "
                 "r.y + r.height / 2; const hit = document.elementFromPoint(x, y); return "
                 "{x, y, w: r.width, reach: hit && (e.contains(hit) || hit.contains(e)) ? 1 "
                 ": 0}; })())");
    const auto x = JsonNumber(box, "x"), y = JsonNumber(box, "y"), width = JsonNumber(box, "w"),
               reach = JsonNumber(box, "reach");
    if (!x || !y || !width || !reach || *width <= 0) return std::nullopt;
    int origin_x = 0, origin_y = 0;
    Form().WebBrowser1.widget().get_window()->get_origin(origin_x, origin_y);
    return Spot{origin_x + int(*x), origin_y + int(*y), *reach == 1};
  }

  static int MoveTo(const Spot& spot) {
    return Xdotool("mousemove " + std::to_string(spot.x) + " " + std::to_string(spot.y));
  }

  // Clicks the player's full-screen control as a user would: the pointer over the player brings
  // its controls up, and the click waits until the control has come to rest where a click reaches it.
  void ClickFullScreenControl() {
    const auto player = SpotOf("document.getElementById('player')");
    ASSERT_TRUE(player) << "no player on the page";
    std::optional<Spot> last;
    bool ready = false;
    int moves = 0;
    ASSERT_TRUE(RunUntil([&] {
      // A pointer that moves keeps the controls up.
      MoveTo({player->x + (++moves % 2), player->y, true});
      RunFor(150ms);
      const auto now = SpotOf("fullScreenControl()");
      ready = now && now->reachable && last == now;
      last = now;
      return ready;
    })) << "the player's full-screen control never came to rest within reach";
    ASSERT_EQ(MoveTo(*last), 0);
    RunFor(100ms);
    ASSERT_EQ(Xdotool("click 1"), 0);
  }

  bool Activate() {
    return Xdotool("windowactivate --sync " + std::to_string(GDK_WINDOW_XID(Form().get_window()->gobj()))) ==
               0 &&
           RunUntil([&] { return Form().is_active(); });
  }

  Box Frame() {
    Gdk::Rectangle frame;
    Form().get_window()->get_frame_extents(frame);
    return {frame.get_x(), frame.get_y(), Form().get_allocated_width(), Form().get_allocated_height()};
  }
};

TEST_P(PlayerTest, PlaysGoesFullScreenWithItsOwnControlAndComesBackWithEsc) {
  const Player& player = GetParam();
  if (player.fault) GTEST_SKIP() << player.what << " does not play reliably in WebKitGTK: " << player.fault;
  SCOPED_TRACE(player.what);
  TForm1& window = Form();
  const std::string page = "/" + std::string(player.page) + ".html";
  window.WebBrowser1.Navigate(server->Url(page));
  ASSERT_TRUE(RunUntil([&] {
    return window.WebBrowser1.CurrentUrl() == server->Url(page) && !window.WebBrowser1.IsLoading();
  }));

  // The players play as sites see the viewer: named as the viewer names itself, not as Safari.
  WebKitSettings* engine = webkit_settings_new();
  EXPECT_EQ(Evaluate("navigator.userAgent"),
            browser::ViewerUserAgent(webkit_settings_get_user_agent(engine)));
  g_object_unref(engine);

  ASSERT_TRUE(Passes(2.0, 40s)) << "the film does not play: " << Evaluate("state()");
  {
    ScreenLook look;
    EXPECT_TRUE(StaysShown([&] { return ScreenBoxOf(window.WebBrowser1.widget()); }, look))
        << "the film is not seen in the window: " << look;
  }

  // The player's own control, shown as a user's pointer over the player shows it.
  ASSERT_TRUE(Activate());
  const Box frame = Frame();
  ASSERT_NO_FATAL_FAILURE(ClickFullScreenControl());
  ASSERT_TRUE(RunUntil([&] {
    const Box web = BoxOf(window.WebBrowser1.widget());
    const auto screen = window.get_screen();
    return window.InFullScreen() && IsFullScreen(window) && web.width == screen->get_width() &&
           web.height == screen->get_height();
  })) << "the player's full-screen control did not fill the screen";
  EXPECT_EQ(Evaluate("String(document.fullscreenElement !== null)"), "true");
  EXPECT_FALSE(window.MainMenu1.get_visible());
  EXPECT_FALSE(window.ToolBar1.get_visible());
  const double in_full_screen = FilmTime();
  EXPECT_TRUE(Passes(in_full_screen + 1.0, 20s))
      << "the film stood still in full screen: " << Evaluate("state()");
  ScreenLook look;
  EXPECT_TRUE(StaysShown(MiddleOfScreen, look)) << "full screen, but the film is not seen: " << look;

  ASSERT_TRUE(Activate());
  ASSERT_EQ(Xdotool("key Escape"), 0);
  EXPECT_TRUE(RunUntil([&] { return !window.InFullScreen() && !IsFullScreen(window) && Frame() == frame; }))
      << "back at " << Frame() << ", was " << frame;
  EXPECT_TRUE(window.MainMenu1.get_visible());
  EXPECT_TRUE(window.ToolBar1.get_visible());
  EXPECT_TRUE(RunUntil([&] { return Evaluate("String(document.fullscreenElement === null)") == "true"; }))
      << "the page is out of full screen too";
  EXPECT_TRUE(dialogs.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(WebPlayers, PlayerTest, testing::ValuesIn(kPlayers),
                         [](const testing::TestParamInfo<Player>& info) {
                           std::string name = info.param.page;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
