// The small film window against the players' suite, in the viewer's real window and web view under
// a window manager: a player's box (or the bare film) goes small and stays above the other windows,
// the film goes on and is seen there, the boss key hides and brings it back small, and every way out
// gives the window back as it was. A page without a film has neither the key nor the menu item.
#include <gdkmm/monitor.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "page_script.h"
// Xlib last: its macros clash with the C++ headers above.
#include <gdk/gdkx.h>

namespace {

using testing_support::Box;
using testing_support::FakeHotKey;
using testing_support::GuiTest;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;
using testing_support::Xdotool;
using namespace std::chrono_literals;

enum class Way {
  Key,          // Ctrl+F2
  Menu,         // the page's context menu item, on the film
  Esc,          // leaving only
  DoubleClick,  // leaving only, on the film
  PageExit,     // leaving only: the page's own exit, as a player's button makes it
};

struct Case {
  const char* page;  // in tests/gui/players, without ".html"
  const char* what;
  bool film;  // the page plays a film
  Way enter = Way::Key;
  Way leave = Way::Esc;
  bool on_top_before = false;  // the program had put the window on top before
  // The film itself goes full screen, not a box around it (see the pixel check).
  bool film_itself = false;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.page; }

const Case kCases[] = {
    {"xgplayer", "xgplayer 3, MP4: its box goes small; out by Esc", true, Way::Key, Way::Esc},
    {"dplayer", "DPlayer with hls.js (MSE), on top before: out by Ctrl+F2 again", true, Way::Key, Way::Key,
     true},
    {"plyr", "Plyr with hls.js (MSE): out by a double click", true, Way::Key, Way::DoubleClick},
    {"mpegts", "mpegts.js (MSE, FLV): out by the page's own exit", true, Way::Key, Way::PageExit},
    {"video", "a bare <video>: in and out by the context menu", true, Way::Menu, Way::Menu, false, true},
    {"nofilm", "a page without a film", false},
};

// Whether every caption reads as Chinese: no English word of the engine's left.
bool AllChinese(const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    int letters = 0;
    for (char ch : label) letters = std::isalpha(static_cast<unsigned char>(ch)) ? letters + 1 : 0;
    if (letters >= 3 && label.find("Unicode") == std::string::npos) return false;
  }
  return true;
}

class SmallWindowTest : public GuiTest, public testing::WithParamInterface<Case> {
 protected:
  // One window for the whole suite, as in the players' test: WebKitGTK 2.50 crashed now and then in
  // a later view after one that had been full screen was destroyed.
  static void SetUpTestSuite() {
    GuiTest::SetUpTestSuite();
    server = new PortalServer(TIVORA_PLAYER_SITE);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  TForm1& Form() {
    if (own) return *own;
    if (!form) {
      auto services = Services("about:blank");
      auto hotkey = std::make_unique<FakeHotKey>();
      key = hotkey.get();
      services.hotkey = std::move(hotkey);
      form = MakeForm(std::move(services)).release();
      form->show();
      EXPECT_TRUE(RunUntil([&] { return form->get_mapped() && !form->WebBrowser1.IsLoading(); }));
    }
    return *form;
  }

  // The page's answer to a script, as text; empty when it threw.
  std::string Evaluate(const std::string& script) {
    return testing_support::RunScript(Form().WebBrowser1.widget(), script);
  }

  // Seconds of film played since the count began, over loops and seeks.
  double Played() {
    // Read as the page wrote it, also when the test runs in a locale with a decimal comma.
    const std::string text = Evaluate("String(window.played || 0)");
    double played = 0;
    std::from_chars(text.data(), text.data() + text.size(), played);
    return played;
  }
  bool PlaysOn(double seconds = 1.0) {
    const double start = Played();
    return RunUntil(
        [&] {
          RunFor(200ms);
          return Played() > start + seconds;
        },
        30s);
  }

  // The middle of a page element in the screen's terms.
  std::optional<std::pair<int, int>> SpotOf(const std::string& element) {
    const std::string box = Evaluate("(() => { const r = (" + element +
                                     ").getBoundingClientRect(); return (r.x + r.width / 2) + ' ' + (r.y + "
                                     "r.height / 2); })()");
    std::istringstream in(box);
    double x = 0, y = 0;
    if (!(in >> x >> y)) return std::nullopt;
    int origin_x = 0, origin_y = 0;
    Form().WebBrowser1.widget().get_window()->get_origin(origin_x, origin_y);
    return std::make_pair(origin_x + int(x), origin_y + int(y));
  }

  bool Activate() { return testing_support::Activate(Form()); }

  unsigned long Xid() { return GDK_WINDOW_XID(Form().get_window()->gobj()); }

  Box Frame() {
    Gdk::Rectangle frame;
    Form().get_window()->get_frame_extents(frame);
    return {frame.get_x(), frame.get_y(), Form().get_allocated_width(), Form().get_allocated_height()};
  }

  // Whether the window manager keeps the window above the others, as every EWMH pager sees it.
  bool KeptAbove() {
    std::string out;
    if (FILE* p = popen(("xprop -id " + std::to_string(Xid()) + " _NET_WM_STATE").c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
    }
    return out.find("_NET_WM_STATE_ABOVE") != std::string::npos;
  }

  // The labels of the page's context menu opened by a right click at the spot; the menu stays open.
  std::vector<std::string> OpenContextMenu(std::pair<int, int> spot) {
    return menu.Open(spot.first, spot.second);
  }

  // The screen's pixels over the web view.
  // A film is seen where the screen is not black over it and changes from one look to the next.
  bool FilmSeen() {
    testing_support::ScreenLook look;
    const bool seen = testing_support::StaysShown(
        [&] { return testing_support::ScreenBoxOf(Form().WebBrowser1.widget()); }, look);
    if (!seen) std::cout << "last look at the film: " << look << "\n";
    return seen;
  }

  void Enter(const Case& c) {
    if (c.enter == Way::Menu) {
      const auto spot = SpotOf("film()");
      ASSERT_TRUE(spot);
      const auto labels = OpenContextMenu(*spot);
      ASSERT_FALSE(labels.empty());
      EXPECT_EQ(labels.front(), "小窗播放");
      EXPECT_TRUE(AllChinese(labels)) << testing::PrintToString(labels);
      ASSERT_NO_FATAL_FAILURE(menu.Choose("小窗播放"));
    } else {
      ASSERT_TRUE(Activate());
      ASSERT_EQ(Xdotool("key ctrl+F2"), 0);
    }
  }

  void Leave(const Case& c) {
    switch (c.leave) {
      case Way::Key:
      case Way::Esc:
        ASSERT_TRUE(Activate());
        ASSERT_EQ(Xdotool(c.leave == Way::Key ? "key ctrl+F2" : "key Escape"), 0);
        break;
      case Way::Menu: {
        const auto spot = SpotOf("film()");
        ASSERT_TRUE(spot);
        const auto labels = OpenContextMenu(*spot);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.front(), "退出小窗");
        ASSERT_NO_FATAL_FAILURE(menu.Choose("退出小窗"));
        break;
      }
      case Way::DoubleClick: {
        const auto spot = SpotOf("film()");
        ASSERT_TRUE(spot);
        ASSERT_EQ(Xdotool("mousemove " + std::to_string(spot->first) + " " + std::to_string(spot->second) +
                          " click --repeat 2 --delay 80 1"),
                  0);
        break;
      }
      case Way::PageExit:
        Evaluate("document.exitFullscreen(); 0");
        break;
    }
  }

  static PortalServer* server;
  static TForm1* form;
  static FakeHotKey* key;
  testing_support::ContextMenu menu;
  TForm1* own = nullptr;  // a window of the test's own in place of the suite's
};

PortalServer* SmallWindowTest::server = nullptr;
TForm1* SmallWindowTest::form = nullptr;
FakeHotKey* SmallWindowTest::key = nullptr;

TEST_P(SmallWindowTest, GoesSmallOnTopPlaysOnAndComesBackAsItWas) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.what);
  TForm1& window = Form();
  const std::string page = "/" + std::string(c.page) + ".html";
  window.WebBrowser1.Navigate(server->Url(page));
  ASSERT_TRUE(RunUntil([&] {
    return window.WebBrowser1.CurrentUrl() == server->Url(page) && !window.WebBrowser1.IsLoading();
  }));
  RunFor(300ms);
  if (c.on_top_before) window.N22Click(&window);
  const Box frame = Frame();
  const bool above_before = c.on_top_before;
  ASSERT_TRUE(RunUntil([&] { return KeptAbove() == above_before; }));

  if (!c.film) {
    // The key does nothing, and the menu has no such item, but speaks Chinese all the same.
    ASSERT_TRUE(Activate());
    ASSERT_EQ(Xdotool("key ctrl+F2"), 0);
    RunFor(1500ms);
    EXPECT_FALSE(window.InSmallWindow());
    EXPECT_EQ(Frame(), frame);
    EXPECT_TRUE(window.MainMenu1.get_visible());
    const auto spot = SpotOf("document.querySelector('p')");
    ASSERT_TRUE(spot);
    const auto labels = OpenContextMenu(*spot);
    menu.Close();
    EXPECT_FALSE(labels.empty());
    for (const std::string& label : labels) EXPECT_NE(label, "小窗播放");
    EXPECT_TRUE(AllChinese(labels)) << testing::PrintToString(labels);
    EXPECT_TRUE(dialogs.shown.empty());
    return;
  }

  // The film plays, looping so that it outlasts the test, its played time counted.
  Evaluate(
      "(() => { const f = film(); f.loop = true; window.played = 0; let last = f.currentTime; "
      "f.addEventListener('timeupdate', () => { const t = f.currentTime; if (t > last && t - last < 2) "
      "played += t - last; last = t; }); return 1; })()");
  ASSERT_TRUE(PlaysOn()) << "the film does not play: " << Evaluate("state()");

  ASSERT_NO_FATAL_FAILURE(Enter(c));
  const auto screen = window.get_screen();
  const int quarter = screen->get_width() / 4;
  Gdk::Rectangle work_area;
  window.get_display()->get_monitor_at_window(window.get_window())->get_workarea(work_area);
  ASSERT_TRUE(RunUntil([&] {
    const Box now = Frame();
    Gdk::Rectangle extents;
    window.get_window()->get_frame_extents(extents);
    return window.InSmallWindow() && std::abs(now.width - quarter) <= 2 &&
           std::abs(now.height - quarter * 9 / 16) <= 2 &&
           std::abs(extents.get_x() + extents.get_width() -
                    (work_area.get_x() + work_area.get_width() - 16)) <= 2 &&
           std::abs(extents.get_y() + extents.get_height() -
                    (work_area.get_y() + work_area.get_height() - 16)) <= 2;
  })) << "not a quarter of the screen at the film's shape in the bottom right: "
      << Frame();
  EXPECT_TRUE(RunUntil([&] { return KeptAbove(); })) << "the small window is not kept above";
  EXPECT_FALSE(window.MainMenu1.get_visible());
  EXPECT_FALSE(window.ToolBar1.get_visible());
  EXPECT_FALSE(testing_support::IsFullScreen(window)) << "the window itself went full screen";
  EXPECT_TRUE(window.WebBrowser1.widget().has_focus()) << "the keys do not go to the page";
  const std::string box =
      c.film_itself
          ? "document.fullscreenElement === film()"
          : "document.fullscreenElement !== film() && document.fullscreenElement.contains(film()) && "
            "document.fullscreenElement !== document.body";
  EXPECT_TRUE(RunUntil([&] { return Evaluate("String(" + box + ")") == "true"; }))
      << "the page's full screen: "
      << Evaluate("String(document.fullscreenElement && document.fullscreenElement.className)");
  EXPECT_TRUE(PlaysOn()) << "the film stood still in the small window: " << Evaluate("state()");
  EXPECT_TRUE(FilmSeen()) << "the film is not seen in the small window";

  // The boss key hides the small window and brings it back small, above, the film full screen in it.
  const Box small = Frame();
  key->Press();
  ASSERT_TRUE(RunUntil([&] { return !window.get_mapped(); }));
  RunFor(500ms);
  key->Press();
  EXPECT_TRUE(RunUntil([&] {
    return window.get_mapped() && window.InSmallWindow() && Frame() == small &&
           Evaluate("String(" + box + ")") == "true";
  })) << "back from the boss key at "
      << Frame() << ", was " << small;
  EXPECT_TRUE(RunUntil([&] { return KeptAbove(); })) << "back from the boss key, no longer above";
  EXPECT_TRUE(PlaysOn()) << "the film stood still after the boss key";

  ASSERT_NO_FATAL_FAILURE(Leave(c));
  EXPECT_TRUE(RunUntil([&] { return !window.InSmallWindow() && Frame() == frame; }))
      << "back at " << Frame() << ", was " << frame;
  EXPECT_TRUE(RunUntil([&] { return KeptAbove() == above_before; })) << "the layering is not as before";
  EXPECT_TRUE(window.MainMenu1.get_visible());
  EXPECT_TRUE(window.ToolBar1.get_visible());
  EXPECT_TRUE(RunUntil([&] { return Evaluate("String(document.fullscreenElement === null)") == "true"; }))
      << "the page is out of full screen too";
  EXPECT_TRUE(PlaysOn()) << "the film stood still back in the window";
  if (c.on_top_before) window.N11Click(&window);
  EXPECT_TRUE(dialogs.shown.empty());
}

// Another page, or the end of the page's process, takes the film away: the window comes back.
TEST_F(SmallWindowTest, AnotherPageOrTheEndOfThePagesProcessGivesTheWindowBack) {
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "the page's process ends" : "another page");
    if (crash) {
      // A window of its own, kept to the end: WebKitGTK 2.50 keeps a view whose page process ended
      // while the page was full screen in full screen for good (its next page's requests never
      // reach the window), the window's own full screen as much as the small window's.
      own = MakeForm(Services("about:blank")).release();
      own->show();
      ASSERT_TRUE(RunUntil([&] { return own->get_mapped() && !own->WebBrowser1.IsLoading(); }));
      RunFor(300ms);
    }
    TForm1& window = Form();
    const Box frame = Frame();
    window.WebBrowser1.Navigate(server->Url("/xgplayer.html"));
    ASSERT_TRUE(RunUntil([&] {
      return window.WebBrowser1.CurrentUrl() == server->Url("/xgplayer.html") &&
             !window.WebBrowser1.IsLoading();
    }));
    Evaluate(
        "(() => { const f = film(); f.loop = true; window.played = 0; let last = f.currentTime; "
        "f.addEventListener('timeupdate', () => { const t = f.currentTime; if (t > last) played += t - last; "
        "last = t; }); return 1; })()");
    ASSERT_TRUE(PlaysOn());
    ASSERT_TRUE(Activate());
    ASSERT_EQ(Xdotool("key ctrl+F2"), 0);
    ASSERT_TRUE(RunUntil([&] { return window.InSmallWindow() && KeptAbove(); }));
    if (crash)
      webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(window.WebBrowser1.widget().gobj()));
    else
      window.WebBrowser1.Navigate(server->Url("/nofilm.html"));
    EXPECT_TRUE(RunUntil([&] { return !window.InSmallWindow() && Frame() == frame; }))
        << "back at " << Frame() << ", was " << frame;
    EXPECT_TRUE(RunUntil([&] { return !KeptAbove(); }));
    EXPECT_TRUE(window.MainMenu1.get_visible());
    EXPECT_TRUE(window.ToolBar1.get_visible());
  }
  own->hide();
  own = nullptr;
  EXPECT_TRUE(dialogs.shown.empty());
}

// The same behind the boss key: the page goes while the small window is hidden, and the window comes
// back as the window (menu, toolbar, its old place and size, not on top), not small with the new
// page; the new page's own full screen and Esc then give that window back too.
TEST_F(SmallWindowTest, APageGoneBehindTheBossKeyBringsTheWindowBackAsTheWindow) {
  Form();
  FakeHotKey* const suite_key = key;
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "the page's process ends while hidden" : "another page while hidden");
    if (crash) {
      // A window of its own, as above: the engine keeps such a view in full screen for good.
      auto services = Services("about:blank");
      auto hotkey = std::make_unique<FakeHotKey>();
      key = hotkey.get();
      services.hotkey = std::move(hotkey);
      own = MakeForm(std::move(services)).release();
      own->show();
      ASSERT_TRUE(RunUntil([&] { return own->get_mapped() && !own->WebBrowser1.IsLoading(); }));
      RunFor(300ms);
    }
    TForm1& window = Form();
    const Box frame = Frame();
    window.WebBrowser1.Navigate(server->Url("/xgplayer.html"));
    ASSERT_TRUE(RunUntil([&] {
      return window.WebBrowser1.CurrentUrl() == server->Url("/xgplayer.html") &&
             !window.WebBrowser1.IsLoading();
    }));
    Evaluate(
        "(() => { const f = film(); f.loop = true; window.played = 0; let last = f.currentTime; "
        "f.addEventListener('timeupdate', () => { const t = f.currentTime; if (t > last) played += t - last; "
        "last = t; }); return 1; })()");
    ASSERT_TRUE(PlaysOn());
    ASSERT_TRUE(Activate());
    ASSERT_EQ(Xdotool("key ctrl+F2"), 0);
    ASSERT_TRUE(RunUntil([&] { return window.InSmallWindow() && KeptAbove(); }));
    key->Press();
    ASSERT_TRUE(RunUntil([&] { return !window.get_mapped(); }));
    if (crash)
      webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(window.WebBrowser1.widget().gobj()));
    else
      window.WebBrowser1.Navigate(server->Url("/video.html"));
    RunFor(1500ms);
    key->Press();
    EXPECT_TRUE(RunUntil([&] { return window.get_mapped() && !window.InSmallWindow() && Frame() == frame; }))
        << "back at " << Frame() << ", was " << frame;
    RunFor(500ms);
    EXPECT_FALSE(KeptAbove()) << "back on top";
    EXPECT_TRUE(window.MainMenu1.get_visible());
    EXPECT_TRUE(window.ToolBar1.get_visible());
    EXPECT_FALSE(testing_support::IsFullScreen(window));
    if (!crash) {
      ASSERT_TRUE(RunUntil([&] { return !window.WebBrowser1.IsLoading(); }));
      Evaluate("film().requestFullscreen(); 1");
      ASSERT_TRUE(RunUntil([&] { return testing_support::IsFullScreen(window) && window.InFullScreen(); }))
          << "the new page's own full screen";
      EXPECT_FALSE(window.InSmallWindow());
      testing_support::PressKey(window, GDK_KEY_Escape);
      EXPECT_TRUE(RunUntil([&] { return !testing_support::IsFullScreen(window) && Frame() == frame; }))
          << "back at " << Frame() << ", was " << frame;
      EXPECT_FALSE(KeptAbove());
      EXPECT_TRUE(window.MainMenu1.get_visible());
    }
  }
  own->hide();
  own = nullptr;
  key = suite_key;
  EXPECT_TRUE(dialogs.shown.empty());
}

// Portals often put their player in a frame, of their own site or of another: its film goes small
// as well, by the key and by the context menu on it, and comes back.
TEST_F(SmallWindowTest, AFilmInAFrameOfThisSiteOrAnotherGoesSmall) {
  // Another port is another site.
  PortalServer another(TIVORA_PLAYER_SITE);
  const std::string other = another.Url("");
  const struct {
    const char* what;
    std::string frame;
    Way enter;
  } cases[] = {
      {"xgplayer in a frame of the same site, by the key", "/xgplayer.html", Way::Key},
      {"xgplayer in a frame of another site, by the key", other + "/xgplayer.html", Way::Key},
      {"a bare film in a frame of another site, by the context menu", other + "/video.html", Way::Menu},
  };
  TForm1& window = Form();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = "/framed.html?src=" + c.frame;
    window.WebBrowser1.Navigate(server->Url(page));
    ASSERT_TRUE(RunUntil([&] { return !window.WebBrowser1.IsLoading(); }));
    RunFor(300ms);
    const Box frame = Frame();
    // Until the film plays, neither way takes it.
    ASSERT_TRUE(RunUntil(
        [&] {
          if (c.enter == Way::Key) {
            Activate();
            Xdotool("key ctrl+F2");
          } else {
            const auto spot = SpotOf("document.getElementById('frame')");
            if (!spot) return false;
            const auto labels = OpenContextMenu({spot->first, spot->second + 40});
            if (!labels.empty() && labels.front() == "小窗播放")
              menu.Choose("小窗播放");
            else
              menu.Close();
          }
          return RunUntil([&] { return window.InSmallWindow(); }, 3s);
        },
        40s))
        << "the framed film did not go small";
    EXPECT_TRUE(RunUntil([&] { return KeptAbove(); }));
    EXPECT_FALSE(window.MainMenu1.get_visible());
    EXPECT_TRUE(FilmSeen()) << "the framed film is not seen in the small window";
    ASSERT_TRUE(Activate());
    ASSERT_EQ(Xdotool("key Escape"), 0);
    EXPECT_TRUE(RunUntil([&] { return !window.InSmallWindow() && Frame() == frame; }))
        << "back at " << Frame() << ", was " << frame;
    EXPECT_TRUE(RunUntil([&] { return !KeptAbove(); }));
    EXPECT_TRUE(RunUntil([&] { return Evaluate("String(document.fullscreenElement === null)") == "true"; }));
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Players, SmallWindowTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.page;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The ways out that the small window promises work with every player of the suite, whatever the
// player does with the keys and the clicks it gets (xgplayer 3 takes a double click for itself, so
// that is none of them): Esc, Ctrl+F2 again, and the frame's close button.
class SmallWindowWaysOut : public SmallWindowTest {};

TEST_P(SmallWindowWaysOut, EscCtrlF2AndTheFramesCloseLeaveItWithEveryPlayer) {
  const std::string page = "/" + std::string(GetParam().page) + ".html";
  TForm1& window = Form();
  window.WebBrowser1.Navigate(server->Url(page));
  ASSERT_TRUE(RunUntil([&] {
    return window.WebBrowser1.CurrentUrl() == server->Url(page) && !window.WebBrowser1.IsLoading();
  }));
  RunFor(300ms);
  const Box frame = Frame();
  for (const char* way : {"Escape", "ctrl+F2", "close"}) {
    SCOPED_TRACE(way);
    // Until the film plays, the key does nothing.
    ASSERT_TRUE(RunUntil(
        [&] {
          Activate();
          Xdotool("key ctrl+F2");
          return RunUntil([&] { return window.InSmallWindow(); }, 3s);
        },
        40s))
        << "the film did not go small: " << Evaluate("state()");
    RunFor(500ms);
    if (std::string(way) == "close") {
      ASSERT_EQ(std::system(("wmctrl -i -c " + std::to_string(Xid())).c_str()), 0);
    } else {
      ASSERT_TRUE(Activate());
      ASSERT_EQ(Xdotool(std::string("key ") + way), 0);
    }
    EXPECT_TRUE(RunUntil([&] { return !window.InSmallWindow() && Frame() == frame; }))
        << "back at " << Frame() << ", was " << frame;
    EXPECT_TRUE(RunUntil([&] { return !KeptAbove(); }));
    EXPECT_TRUE(window.MainMenu1.get_visible());
    EXPECT_TRUE(RunUntil([&] { return Evaluate("String(document.fullscreenElement === null)") == "true"; }))
        << "the page is still full screen";
  }
  EXPECT_EQ(terminate_calls, 0) << "the frame's close ended the program";
  EXPECT_TRUE(dialogs.shown.empty()) << "the frame's close asked to end the program";
}

const Case kEveryPlayer[] = {
    Case{"video", "video", true},         Case{"dplayer", "dplayer", true},
    Case{"videojs", "videojs", true},     Case{"plyr", "plyr", true},
    Case{"xgplayer", "xgplayer", true},   Case{"xgplayer-hls", "xgplayer-hls", true},
    Case{"artplayer", "artplayer", true}, Case{"mpegts", "mpegts", true},
    Case{"dashjs", "dashjs", true},       Case{"shaka", "shaka", true},
};

INSTANTIATE_TEST_SUITE_P(Players, SmallWindowWaysOut, testing::ValuesIn(kEveryPlayer),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.page;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
