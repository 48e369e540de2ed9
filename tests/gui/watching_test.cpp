// Watching in the viewer on a real window and web view: full screen and back, new windows, the
// boss key's silence, site data that outlives the view, a hung page, the progress line, zoom and
// refused certificates. The pages come from watch_pages/ on a loopback server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "page_script.h"
// Xlib last: its macros clash with the C++ headers above.
#include <gdk/gdkx.h>

namespace {

using testing_support::GuiTest;
using testing_support::IsFullScreen;
using testing_support::PortalServer;
using testing_support::RecordingLauncher;
using testing_support::RunFor;
using testing_support::RunUntil;

using testing_support::Box;
using testing_support::BoxOf;
using testing_support::FakeHotKey;
using testing_support::Xdotool;

// The frame's place on the screen and the window's size.
Box FrameOf(TForm1& form) {
  Gdk::Rectangle frame;
  form.get_window()->get_frame_extents(frame);
  return {frame.get_x(), frame.get_y(), form.get_allocated_width(), form.get_allocated_height()};
}

// A string property of the web view, read through GObject alone.
std::string ViewProperty(TForm1& form, const char* name) {
  gchar* value = nullptr;
  g_object_get(form.WebBrowser1.widget().gobj(), name, &value, nullptr);
  std::string result = value ? value : "";
  g_free(value);
  return result;
}

// Gives the window the focus through the window manager, as a user's click on it would.
int ActivateWindow(TForm1& form) {
  return Xdotool("windowactivate --sync " + std::to_string(GDK_WINDOW_XID(form.get_window()->gobj())));
}

class WatchingTest : public GuiTest {
 protected:
  // The main window on a page of watch_pages/, with the fakes, shown and loaded.
  std::unique_ptr<TForm1> ShownForm(const std::string& path) {
    auto services = Services(server.Url("/target.html"));
    services.launcher = std::make_unique<RecordingLauncher>(opened);
    auto hotkey = std::make_unique<FakeHotKey>();
    key = hotkey.get();
    services.hotkey = std::move(hotkey);
    auto form = MakeForm(std::move(services));
    form->show();
    EXPECT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/target.html"); }));
    if (path != "/target.html") {
      form->WebBrowser1.Navigate(server.Url(path));
      EXPECT_TRUE(RunUntil([&] { return ShowsUrl(*form, path); })) << path;
    }
    RunFor(std::chrono::milliseconds(300));
    return form;
  }

  bool ShowsUrl(TForm1& form, const std::string& path) {
    return form.WebBrowser1.CurrentUrl() == server.Url(path) && !form.WebBrowser1.IsLoading();
  }

  int Requests(const std::string& line) {
    const auto lines = server.Requests();
    return int(std::count(lines.begin(), lines.end(), line));
  }

  // A real click in the middle of the web view, through the X server, as a user's click.
  static void ClickPage(TForm1& form) {
    Gtk::Widget& view = form.WebBrowser1.widget();
    int x = 0, y = 0;
    view.get_window()->get_origin(x, y);
    if (!form.is_active()) {
      ASSERT_EQ(ActivateWindow(form), 0);
    }
    ASSERT_EQ(Xdotool("mousemove " + std::to_string(x + view.get_allocated_width() / 2) + " " +
                      std::to_string(y + view.get_allocated_height() / 2) + " click 1"),
              0);
  }

  void OpenHungPage(TForm1& form) {
    form.WebBrowser1.Navigate(server.Url("/hang.html"));
    ASSERT_TRUE(RunUntil([&] { return ShowsUrl(form, "/hang.html"); }));
    RunFor(std::chrono::milliseconds(500));
  }

  // WebKit finds a stuck page out when it does not take the user's input: a key pressed on it.
  static void PressAKeyOnThePage(TForm1& form) {
    form.WebBrowser1.widget().grab_focus();
    ASSERT_EQ(Xdotool("key space"), 0);
  }

  PortalServer server{TIVORA_WATCH_PAGES};
  std::vector<std::string> opened;
  FakeHotKey* key = nullptr;
};

// ---- Full screen ----

// The web processes this test program has started.
std::vector<int> WebProcesses() {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    int parent = 0;
    if (stat >> pid >> name >> state >> parent && parent == getpid() && name == "(WebKitWebProces)")
      found.push_back(std::stoi(pid));
  }
  return found;
}

// Stops the given processes until released or destroyed: a web process too busy to answer.
class HeldStill {
 public:
  explicit HeldStill(std::vector<int> pids) : pids_(std::move(pids)) {
    for (int pid : pids_) kill(pid, SIGSTOP);
  }
  ~HeldStill() { Release(); }
  void Release() {
    for (int pid : pids_) kill(pid, SIGCONT);
    pids_.clear();
  }

 private:
  std::vector<int> pids_;
};

class FullScreenTest : public WatchingTest {
 protected:
  // A web view that has been full screen is kept, hidden, until the process ends: WebKitGTK 2.50
  // crashed now and then in a later view after one was destroyed. The program has one view for life.
  void TearDown() override {
    if (form) {
      form->hide();
      static std::vector<std::unique_ptr<TForm1>> kept;
      kept.push_back(std::move(form));
    }
    WatchingTest::TearDown();
  }

  std::unique_ptr<TForm1> form;

  void ExpectWindowLayout(TForm1& form, const Box& frame, bool toolbar) {
    EXPECT_FALSE(IsFullScreen(form));
    EXPECT_TRUE(form.MainMenu1.get_visible());
    EXPECT_EQ(form.ToolBar1.get_visible(), toolbar);
    EXPECT_EQ(form.N14.get_active(), toolbar);
    EXPECT_EQ(FrameOf(form), frame);
    // The page's place follows with the next layout of the window.
    const auto page_top = [&] {
      const Box menu = BoxOf(form.MainMenu1), bar = BoxOf(form.ToolBar1);
      return toolbar ? bar.y + bar.height : menu.y + menu.height;
    };
    RunUntil([&] { return BoxOf(form.WebBrowser1.widget()).y == page_top(); }, std::chrono::seconds(2));
    EXPECT_EQ(BoxOf(form.WebBrowser1.widget()).y, page_top());
  }

  bool EntersFullScreen(TForm1& form) {
    return RunUntil([&] {
      const Box web = BoxOf(form.WebBrowser1.widget());
      const auto screen = form.get_screen();
      return form.InFullScreen() && IsFullScreen(form) && web.width == screen->get_width() &&
             web.height == screen->get_height();
    });
  }

  bool LeavesFullScreen(TForm1& form, const Box& frame) {
    return RunUntil([&] { return !form.InFullScreen() && !IsFullScreen(form) && FrameOf(form) == frame; });
  }
};

TEST_F(FullScreenTest, ThePageGoesFullScreenAndEveryWayOutRestoresTheLayout) {
  form = ShownForm("/click.html?fullscreen");
  for (bool toolbar : {true, false}) {
    if (!toolbar) form->N14.activate();
    RunFor(std::chrono::milliseconds(300));
    const Box frame = FrameOf(*form);
    const std::pair<const char*, std::function<void()>> ways_out[] = {
        {"Esc", [&] { ASSERT_EQ(Xdotool("key Escape"), 0); }},
        {"F11", [&] { ASSERT_EQ(Xdotool("key F11"), 0); }},
        {"the page's own exit", [&] { ClickPage(*form); }},
    };
    for (const auto& [way, leave] : ways_out) {
      SCOPED_TRACE(testing::Message() << way << (toolbar ? ", toolbar shown" : ", toolbar hidden"));
      ClickPage(*form);
      ASSERT_TRUE(EntersFullScreen(*form)) << BoxOf(form->WebBrowser1.widget());
      EXPECT_FALSE(form->MainMenu1.get_visible());
      EXPECT_FALSE(form->ToolBar1.get_visible());
      EXPECT_EQ(BoxOf(form->WebBrowser1.widget()).y, 0) << "the page fills the screen from its top";

      leave();
      ASSERT_TRUE(LeavesFullScreen(*form, frame)) << FrameOf(*form) << " was " << frame;
      ExpectWindowLayout(*form, frame, toolbar);
    }
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FullScreenTest, TheBossKeyHidesAFullScreenFilmAndBringsItBackFullScreen) {
  form = ShownForm("/click.html?fullscreen");
  form->N14.activate();  // the toolbar hidden: it must stay so
  RunUntil([&] { return !form->ToolBar1.get_visible(); });
  RunFor(std::chrono::milliseconds(300));
  const Box frame = FrameOf(*form);
  const std::string on = "GET /beacon/fullscreen/on", off = "GET /beacon/fullscreen/off";

  // A web process busy elsewhere carries out the exit the hiding sets off only once the window is
  // back, and tells of it only then.
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "web process held up until the window is back" : "web process answering");
    const int ons = Requests(on), offs = Requests(off);
    ClickPage(*form);
    ASSERT_TRUE(EntersFullScreen(*form));
    ASSERT_TRUE(RunUntil([&] { return Requests(on) == ons + 1; }));

    const auto processes = busy ? WebProcesses() : std::vector<int>{};
    ASSERT_EQ(processes.empty(), !busy);
    key->Press();
    HeldStill held(processes);
    ASSERT_TRUE(RunUntil([&] { return !form->get_mapped(); }));
    EXPECT_TRUE(form->WebBrowser1.IsMuted());
    RunFor(std::chrono::milliseconds(300));
    key->Press();
    ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
    RunFor(std::chrono::milliseconds(busy ? 500 : 0));
    held.Release();
    EXPECT_FALSE(form->WebBrowser1.IsMuted());
    ASSERT_TRUE(EntersFullScreen(*form)) << "shown again in full screen: " << form->InFullScreen() << " "
                                         << IsFullScreen(*form) << " " << BoxOf(form->WebBrowser1.widget());
    bool left = false;
    EXPECT_TRUE(RunUntil([&] {
      left = left || !form->InFullScreen() || form->MainMenu1.get_visible();
      return Requests(on) == ons + 2;
    })) << "the page itself is full screen again";
    EXPECT_FALSE(left) << "without the window leaving full screen on the way";
    RunFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(IsFullScreen(*form)) << "and stays so";
    EXPECT_FALSE(form->MainMenu1.get_visible());
    EXPECT_FALSE(form->ToolBar1.get_visible());

    // The way out leads back to the window as it was before full screen.
    ASSERT_EQ(ActivateWindow(*form), 0);
    ASSERT_EQ(Xdotool("key Escape"), 0);
    ASSERT_TRUE(LeavesFullScreen(*form, frame))
        << "page " << form->InFullScreen() << ", window " << IsFullScreen(*form) << ", frame "
        << FrameOf(*form) << " was " << frame;
    ExpectWindowLayout(*form, frame, false);
    EXPECT_TRUE(RunUntil([&] { return Requests(off) == offs + 2; }));
  }

  // Leaving with Esc while the page's return still waits on a busy web process: the page stays out.
  const int ons = Requests(on);
  ClickPage(*form);
  ASSERT_TRUE(EntersFullScreen(*form));
  ASSERT_TRUE(RunUntil([&] { return Requests(on) == ons + 1; }));
  const auto processes = WebProcesses();
  ASSERT_FALSE(processes.empty());
  key->Press();
  HeldStill held(processes);
  ASSERT_TRUE(RunUntil([&] { return !form->get_mapped(); }));
  RunFor(std::chrono::milliseconds(300));
  key->Press();
  ASSERT_TRUE(RunUntil([&] { return form->get_mapped() && IsFullScreen(*form); }));
  ASSERT_EQ(ActivateWindow(*form), 0);
  ASSERT_EQ(Xdotool("key Escape"), 0);
  ASSERT_TRUE(LeavesFullScreen(*form, frame))
      << "page " << form->InFullScreen() << ", window " << IsFullScreen(*form) << ", frame " << FrameOf(*form)
      << " was " << frame;
  held.Release();
  RunFor(std::chrono::seconds(1));
  EXPECT_EQ(Requests(on), ons + 1);
  EXPECT_FALSE(form->InFullScreen());
  ExpectWindowLayout(*form, frame, false);
}

// ---- The boss key's silence ----

TEST_F(WatchingTest, TheBossKeyMutesThePageAndShowingGivesBackItsSound) {
  auto form = ShownForm("/target.html");
  for (bool muted_before : {false, true, false}) {
    SCOPED_TRACE(testing::Message() << "muted before: " << muted_before);
    form->WebBrowser1.SetMuted(muted_before);
    key->Press();
    EXPECT_FALSE(form->get_visible());
    EXPECT_TRUE(form->WebBrowser1.IsMuted()) << "silent while hidden";
    key->Press();
    EXPECT_TRUE(form->get_visible());
    EXPECT_EQ(form->WebBrowser1.IsMuted(), muted_before);
  }
}

// ---- New windows ----

TEST_F(WatchingTest, NewWindowsOpenInTheViewOrTheDesktopsBrowserOrNowhere) {
  auto form = ShownForm("/target.html");
  const std::string portal_page = server.Url("/target.html?opened");
  const struct {
    std::string page;
    std::string shown_after;  // the address the view shows once the request is handled
    std::string launched;     // what the desktop's browser got, if anything
  } cases[] = {
      {"/click.html?blank=" + portal_page, portal_page, ""},
      {"/click.html?open=" + portal_page, portal_page, ""},
      {"/click.html?blank=http://other.invalid/film", "", "http://other.invalid/film"},
      {"/click.html?open=https://other.invalid/a%20b", "", "https://other.invalid/a%20b"},
      {"/click.html?open=ftp://127.0.0.1/file", "", ""},
      {"/click.html?blank=file:///etc/hostname", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    opened.clear();
    form->WebBrowser1.Navigate(server.Url(c.page));
    ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, c.page); }));
    ClickPage(*form);
    if (!c.shown_after.empty()) {
      EXPECT_TRUE(RunUntil([&] { return form->WebBrowser1.CurrentUrl() == c.shown_after; }))
          << form->WebBrowser1.CurrentUrl();
    } else if (!c.launched.empty()) {
      EXPECT_TRUE(RunUntil([&] { return !opened.empty(); }));
      EXPECT_EQ(opened, std::vector<std::string>{c.launched});
    } else {
      RunFor(std::chrono::seconds(1));
    }
    if (c.launched.empty()) {
      EXPECT_TRUE(opened.empty());
    }
    if (c.shown_after.empty()) {
      EXPECT_EQ(form->WebBrowser1.CurrentUrl(), server.Url(c.page)) << "the page stays";
    }
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WatchingTest, APopUpWithoutAClickIsBlocked) {
  auto form = ShownForm("/target.html");
  for (const char* target : {"/target.html?popup", "http://other.invalid/popup"}) {
    const std::string page = std::string("/click.html?popup=") + target;
    form->WebBrowser1.Navigate(server.Url(page));
    ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, page); }));
    RunFor(std::chrono::seconds(1));
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), server.Url(page)) << target;
    EXPECT_TRUE(opened.empty()) << target;
  }
  EXPECT_EQ(Requests("GET /target.html?popup"), 0);
}

// ---- Site data ----

TEST_F(WatchingTest, CookiesLocalStorageAndIndexedDbOutliveTheViewInTheGivenFolders) {
  char dir[] = "/tmp/tivora-webdata-XXXXXX";
  const std::filesystem::path root = mkdtemp(dir);
  const browser::WebDataFolders folders{root / "data", root / "cache"};
  const std::pair<const char*, const char*> visits[] = {
      {"first", "GET /beacon/state?cookie=no&local=no&database=no"},
      {"second", "GET /beacon/state?cookie=yes&local=yes&database=yes"},
  };
  for (const auto& [visit, report] : visits) {
    SCOPED_TRACE(visit);
    auto services = Services(server.Url("/store.html"));
    services.browser = browser::CreateWebKitBrowser(folders);
    auto form = MakeForm(std::move(services));
    form->show();
    EXPECT_TRUE(RunUntil([&] { return Requests(report) == 1; })) << testing::PrintToString(server.Requests());
    // The storage process writes local storage a moment after the page; it is given that moment.
    RunFor(std::chrono::seconds(2));
  }
  EXPECT_TRUE(std::filesystem::exists(folders.data / "cookies.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(folders.cache)) << "the HTTP cache has its own folder";

  // A view without folders starts empty whatever others have kept.
  auto form = MakeForm(Services(server.Url("/store.html")));
  EXPECT_TRUE(RunUntil([&] { return Requests("GET /beacon/state?cookie=no&local=no&database=no") == 2; }));
  form.reset();
  std::filesystem::remove_all(root);
}

// ---- A hung page ----

TEST_F(WatchingTest, AHungPageIsSaidInChineseAndTheToolbarAndRefreshStillWork) {
  auto form = ShownForm("/target.html");
  EXPECT_FALSE(form->HungNotice.get_visible());
  EXPECT_EQ(form->HungTitle.get_text(), "页面没有响应");

  // "主页" leaves the stuck page for a working one, even before anything has said it is stuck.
  OpenHungPage(*form);
  form->ToolButton1.clicked();
  ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/target.html"); }, std::chrono::seconds(30)));
  EXPECT_FALSE(form->HungNotice.get_visible());

  // Once it is said to be stuck, "刷新" on the notice loads the page again in a new process.
  OpenHungPage(*form);
  PressAKeyOnThePage(*form);
  ASSERT_TRUE(RunUntil([&] { return form->HungNotice.get_visible(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(form->ToolButton1.get_sensitive());
  const int loads = Requests("GET /hang.html");
  form->HungRefresh.clicked();
  EXPECT_FALSE(form->HungNotice.get_visible());
  ASSERT_TRUE(
      RunUntil([&] { return Requests("GET /hang.html") == loads + 1 && ShowsUrl(*form, "/hang.html"); }));

  // It gets stuck again and is said to be; nothing reloads it by itself.
  RunFor(std::chrono::milliseconds(500));
  PressAKeyOnThePage(*form);
  ASSERT_TRUE(RunUntil([&] { return form->HungNotice.get_visible(); }, std::chrono::seconds(30)));
  RunFor(std::chrono::seconds(2));
  EXPECT_EQ(Requests("GET /hang.html"), loads + 1);

  // The toolbar's "刷新" does the same as the notice's.
  form->ToolButton6.clicked();
  EXPECT_FALSE(form->HungNotice.get_visible());
  ASSERT_TRUE(RunUntil([&] { return Requests("GET /hang.html") == loads + 2; }));
  EXPECT_TRUE(dialogs.shown.empty());
}

// However often the page gets stuck again, "刷新" on the notice brings it back, answering; also
// when the script that loops is a frame's from another origin, which shares the page's process.
TEST_F(WatchingTest, RefreshOnTheNoticeBringsAPageBackEachTimeItGetsStuckAgain) {
  PortalServer other_origin{TIVORA_WATCH_PAGES};
  const struct {
    const char* name;
    std::string path;
    int rounds;
  } cases[] = {
      {"its own script", "/stall.html", 10},
      {"a frame's script from another origin", "/stall.html?frame=" + other_origin.Url("/stall.html"), 3},
  };
  auto form = ShownForm("/target.html");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form->WebBrowser1.Navigate(server.Url(c.path));
    ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, c.path); }, std::chrono::seconds(30)));
    for (int round = 1; round <= c.rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_TRUE(RunUntil([&] { return ViewProperty(*form, "title") == "stall ready"; }));
      ASSERT_EQ(testing_support::RunScript(form->WebBrowser1.widget(), "String(6 * 7)"), "42");
      ASSERT_FALSE(form->HungNotice.get_visible());
      // The first key sets the loop going; the second is the one left unanswered.
      ASSERT_NO_FATAL_FAILURE(PressAKeyOnThePage(*form));
      RunFor(std::chrono::milliseconds(300));
      ASSERT_NO_FATAL_FAILURE(PressAKeyOnThePage(*form));
      ASSERT_TRUE(RunUntil([&] { return form->HungNotice.get_visible(); }, std::chrono::seconds(30)));
      form->HungRefresh.clicked();
      EXPECT_FALSE(form->HungNotice.get_visible());
      ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, c.path) && !form->HungNotice.get_visible(); },
                           std::chrono::seconds(30)));
    }
    ASSERT_TRUE(RunUntil([&] { return ViewProperty(*form, "title") == "stall ready"; }));
    EXPECT_EQ(testing_support::RunScript(form->WebBrowser1.widget(), "String(6 * 7)"), "42");
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

// Only a command whose page has not come yet is given again in a new process once the page is
// found stuck; one that was stopped, or that moved within one document, is done with.
TEST_F(WatchingTest, ACommandThatIsDoneWithIsNotGivenAgainWhenThePageIsLaterFoundStuck) {
  auto form = ShownForm("/target.html");
  {
    SCOPED_TRACE("主页, then 停止");
    ASSERT_NO_FATAL_FAILURE(OpenHungPage(*form));
    ASSERT_NO_FATAL_FAILURE(PressAKeyOnThePage(*form));
    const int homes = Requests("GET /target.html");
    form->ToolButton1.clicked();
    form->ToolButton5.clicked();
    ASSERT_TRUE(
        RunUntil([&] { return form->HungNotice.get_visible() || Requests("GET /target.html") > homes; },
                 std::chrono::seconds(30)));
    RunFor(std::chrono::seconds(1));
    EXPECT_TRUE(form->HungNotice.get_visible());
    EXPECT_EQ(Requests("GET /target.html"), homes) << "the stopped home page was loaded";
  }
  {
    SCOPED_TRACE("a step back inside one document");
    form->WebBrowser1.Navigate(server.Url("/history.html"));
    ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/history.html"); }, std::chrono::seconds(30)));
    ASSERT_FALSE(form->HungNotice.get_visible());
    for (const char* title : {"step 1", "step 2"}) {
      ASSERT_NO_FATAL_FAILURE(ClickPage(*form));
      ASSERT_TRUE(RunUntil([&] { return ViewProperty(*form, "title") == title; })) << title;
    }
    form->ToolButton2.clicked();
    ASSERT_TRUE(
        RunUntil([&] { return ViewProperty(*form, "title") == "step 1" && !form->WebBrowser1.IsLoading(); }));
    const int loads = Requests("GET /history.html");
    ASSERT_NO_FATAL_FAILURE(PressAKeyOnThePage(*form));
    ASSERT_TRUE(
        RunUntil([&] { return form->HungNotice.get_visible() || Requests("GET /history.html") > loads; },
                 std::chrono::seconds(30)));
    RunFor(std::chrono::seconds(1));
    EXPECT_TRUE(form->HungNotice.get_visible());
    EXPECT_EQ(Requests("GET /history.html"), loads) << "history went back a second step";
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), server.Url("/history.html?step=1"));
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WatchingTest, APageThatCrashesWhileStuckGetsTheCrashPageWithoutTheNotice) {
  auto form = ShownForm("/target.html");
  ASSERT_NO_FATAL_FAILURE(OpenHungPage(*form));
  ASSERT_NO_FATAL_FAILURE(PressAKeyOnThePage(*form));
  ASSERT_TRUE(RunUntil([&] { return form->HungNotice.get_visible(); }, std::chrono::seconds(30)));

  const auto processes = WebProcesses();
  ASSERT_FALSE(processes.empty());
  for (int pid : processes) kill(pid, SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return !form->HungNotice.get_visible() && !form->WebBrowser1.IsLoading(); }));
  EXPECT_EQ(form->WebBrowser1.CurrentUrl(), server.Url("/hang.html")) << "the crash page keeps the address";

  // "刷新" loads the page again, and the toolbar goes on working.
  const int loads = Requests("GET /hang.html");
  form->ToolButton6.clicked();
  ASSERT_TRUE(RunUntil([&] { return Requests("GET /hang.html") == loads + 1; }));
  form->ToolButton1.clicked();
  ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/target.html"); }, std::chrono::seconds(30)));
  EXPECT_TRUE(dialogs.shown.empty());
}

// ---- Load progress ----

TEST_F(WatchingTest, TheProgressLineLiesOverTheTopOfThePageWhileItLoads) {
  auto form = ShownForm("/target.html");
  EXPECT_FALSE(form->LoadProgress.get_visible());
  // Overlaid widgets have windows of their own: places are compared in the main window's terms.
  auto place = [&](Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.translate_coordinates(*form, 0, 0, x, y);
    return Box{x, y, widget.get_allocated_width(), widget.get_allocated_height()};
  };
  const Box web = place(form->WebBrowser1.widget());
  std::vector<Box> seen;
  form->LoadProgress.signal_size_allocate().connect(
      [&](Gtk::Allocation&) { seen.push_back(place(form->LoadProgress)); });
  form->WebBrowser1.Navigate(server.Url("/store.html"));
  ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/store.html"); }));
  ASSERT_FALSE(seen.empty()) << "the line was shown while the page loaded";
  for (const Box& line : seen) {
    EXPECT_EQ(line.x, web.x);
    EXPECT_EQ(line.y, web.y);
    EXPECT_EQ(line.width, web.width);
    EXPECT_GT(line.height, 0);
    EXPECT_LE(line.height, 4);
  }
  EXPECT_FALSE(form->LoadProgress.get_visible()) << "gone once the page has loaded";
  EXPECT_EQ(place(form->WebBrowser1.widget()), web) << "the page never moved";
}

// ---- Zoom ----

TEST_F(WatchingTest, CtrlPlusMinusAndZeroZoomWhereverTheFocusIs) {
  auto form = ShownForm("/target.html");
  ASSERT_EQ(ActivateWindow(*form), 0);
  const std::pair<const char*, double> keys[] = {
      {"ctrl+plus", 1.1},        {"ctrl+equal", 1.25}, {"ctrl+KP_Add", 1.5}, {"ctrl+minus", 1.25},
      {"ctrl+KP_Subtract", 1.1}, {"ctrl+0", 1.0},      {"ctrl+minus", 0.9},
  };
  for (Gtk::Widget* focus : {&form->WebBrowser1.widget(), static_cast<Gtk::Widget*>(&form->ToolButton1)}) {
    SCOPED_TRACE(focus->get_name());
    form->WebBrowser1.SetZoomLevel(1.0);
    focus->set_can_focus(true);
    focus->grab_focus();
    ASSERT_TRUE(RunUntil([&] { return form->is_active() && focus->has_focus(); }));
    for (const auto& [key_name, level] : keys) {
      ASSERT_EQ(Xdotool(std::string("key ") + key_name), 0);
      EXPECT_TRUE(RunUntil([&] { return std::abs(form->WebBrowser1.ZoomLevel() - level) < 1e-6; }))
          << key_name << " gave " << form->WebBrowser1.ZoomLevel();
    }
  }
  EXPECT_TRUE(form->get_visible()) << "no key closed or hid anything";
}

// ---- Certificates ----

// An https server on 127.0.0.1 with a certificate made up for the test, which nobody vouches for.
class SelfSignedServer {
 public:
  SelfSignedServer() {
    char dir[] = "/tmp/tivora-tls-XXXXXX";
    dir_ = mkdtemp(dir);
    const std::string key = dir_ + "/key.pem", cert = dir_ + "/cert.pem";
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key + " -out " +
        cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    std::ofstream(dir_ + "/index.html") << "<!DOCTYPE html><title>secret</title>";
    const std::string script =
        "import http.server, ssl, sys, os\n"
        "os.chdir(sys.argv[1])\n"
        "class H(http.server.SimpleHTTPRequestHandler):\n"
        "    def log_message(self, *a):\n"
        "        open('requests.log', 'a').write(self.requestline + '\\n')\n"
        "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
        "c.load_cert_chain('cert.pem', 'key.pem')\n"
        "class S(http.server.HTTPServer):\n"
        "    def get_request(self):\n"
        "        sock, address = self.socket.accept()\n"
        "        open('connections.log', 'a').write('connection\\n')\n"
        "        return c.wrap_socket(sock, server_side=True), address\n"
        "s = S(('127.0.0.1', 0), H)\n"
        "print(s.server_address[1], flush=True)\n"
        "s.serve_forever()\n";
    std::ofstream(dir_ + "/serve.py") << script;
    process_ = testing_support::StartServer({dir_ + "/serve.py", dir_}, "https server");
  }
  ~SelfSignedServer() {
    testing_support::StopServer(process_);
    std::filesystem::remove_all(dir_);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(process_.port) + "/index.html"; }
  bool AnyRequest() const { return std::filesystem::exists(dir_ + "/requests.log"); }
  // Connections accepted, each counted before its handshake.
  int Connections() const {
    std::ifstream in(dir_ + "/connections.log");
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }

 private:
  std::string dir_;
  testing_support::ServerProcess process_;
};

TEST_F(WatchingTest, AnUntrustedCertificateIsRefusedWithAPageNamingTheHost) {
  SelfSignedServer https;
  auto form = ShownForm("/target.html");
  for (const char* attempt : {"the address", "刷新"}) {
    SCOPED_TRACE(attempt);
    // Each attempt really goes to the server again: the page shown is the same each time.
    const int connections = https.Connections();
    if (std::string(attempt) == "刷新")
      form->ToolButton6.clicked();
    else
      form->WebBrowser1.Navigate(https.Url());
    ASSERT_TRUE(RunUntil([&] {
      return https.Connections() > connections && !form->WebBrowser1.IsLoading() &&
             ViewProperty(*form, "title") == "无法安全连接到 127.0.0.1";
    })) << ViewProperty(*form, "title")
        << ", connections " << https.Connections() << " after " << connections;
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), https.Url()) << "the refused address is kept for another try";
  }
  EXPECT_FALSE(https.AnyRequest()) << "not one request went over the untrusted connection";
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
