#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "gui_fixture.h"

namespace {

using testing_support::GuiTest;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;

class NavigationTest : public GuiTest {
 protected:
  bool Requested(const std::string& line) {
    auto lines = server.Requests();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The page at that address is loaded (not merely requested).
  bool ShowsUrl(TForm1& form, const std::string& path) {
    return form.WebBrowser1.CurrentUrl() == server.Url(path) && !form.WebBrowser1.IsLoading();
  }

  // Starts on the home page and waits for it to be committed.
  std::unique_ptr<TForm1> FormOnHomePage() {
    auto form = MakeForm(Services(server.Url("/")));
    form->show();
    EXPECT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/") && !form->ToolButton3.get_sensitive(); }));
    return form;
  }

  PortalServer server;
};

TEST_F(NavigationTest, HomePageLoadsAndTheButtonsFollowTheHistory) {
  auto form = MakeForm(Services(server.Url("/")));
  // Before the web view reports anything, the buttons are as the window was built.
  EXPECT_FALSE(form->ToolButton2.get_sensitive());
  EXPECT_TRUE(form->ToolButton3.get_sensitive());
  form->show();

  ASSERT_TRUE(RunUntil([&] { return Requested("GET /") && ShowsUrl(*form, "/"); }));
  ASSERT_TRUE(RunUntil([&] { return !form->ToolButton3.get_sensitive(); })) << "nothing lies ahead";
  EXPECT_FALSE(form->ToolButton2.get_sensitive());

  form->WebBrowser1.Navigate(server.Url("/play/film1.html"));
  ASSERT_TRUE(RunUntil([&] {
    return ShowsUrl(*form, "/play/film1.html") && form->ToolButton2.get_sensitive();
  })) << form->WebBrowser1.CurrentUrl()
      << " back " << form->ToolButton2.get_sensitive();
  EXPECT_FALSE(form->ToolButton3.get_sensitive());

  form->ToolButton2.clicked();
  ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/") && form->ToolButton3.get_sensitive(); }));
  EXPECT_FALSE(form->ToolButton2.get_sensitive());

  form->ToolButton3.clicked();
  ASSERT_TRUE(RunUntil([&] {
    return ShowsUrl(*form, "/play/film1.html") && form->ToolButton2.get_sensitive();
  })) << form->WebBrowser1.CurrentUrl()
      << " back " << form->ToolButton2.get_sensitive() << " dialogs " << dialogs.shown.size();
  EXPECT_FALSE(form->ToolButton3.get_sensitive());

  // Home goes to the portal's home page as a new step in the history.
  form->ToolButton1.clicked();
  ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/"); }));
  EXPECT_TRUE(form->ToolButton2.get_sensitive());
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(NavigationTest, BackWithNothingBehindShowsNothing) {
  auto form = FormOnHomePage();
  form->ToolButton2.clicked();
  testing_support::RunFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(ShowsUrl(*form, "/"));
}

TEST_F(NavigationTest, ForwardWithNothingAheadReachesTheErrorReport) {
  auto form = FormOnHomePage();
  form->ToolButton3.clicked();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, "error");
  EXPECT_EQ(dialogs.shown[0].text, "没有可以前进的页面.");

  // The window stays usable: stop, refresh and home still work without a report.
  form->ToolButton5.clicked();
  form->ToolButton6.clicked();
  form->WebBrowser1.Navigate(server.Url("/play/tv1.html"));
  ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/play/tv1.html"); }));
  form->ToolButton1.clicked();
  ASSERT_TRUE(RunUntil([&] { return ShowsUrl(*form, "/"); }));
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

// What the web view itself has been asked to show, whatever the adapter reports.
std::string ViewUri(TForm1& form) {
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(form.WebBrowser1.widget().gobj()));
  return uri ? uri : "";
}

TEST_F(NavigationTest, TheHomePageIsAskedForOnceTheWindowIsOnItsWayToTheScreen) {
  auto form = MakeForm(Services(server.Url("/")));
  // The start-up has asked for it; the web view has not been told yet, so no web process holds up
  // the window.
  EXPECT_EQ(ViewUri(*form), "");
  EXPECT_EQ(form->WebBrowser1.CurrentUrl(), server.Url("/"));
  EXPECT_TRUE(form->WebBrowser1.IsLoading());
  form->show();
  ASSERT_TRUE(RunUntil([&] { return Requested("GET /") && ShowsUrl(*form, "/"); }));
  EXPECT_TRUE(dialogs.shown.empty());

  // From then on a page is asked for at once.
  form->WebBrowser1.Navigate(server.Url("/play/film1.html"));
  EXPECT_EQ(ViewUri(*form), server.Url("/play/film1.html"));
}

TEST_F(NavigationTest, StopBeforeTheWindowIsShownCancelsTheStartPage) {
  auto form = MakeForm(Services(server.Url("/")));
  form->WebBrowser1.Stop();
  EXPECT_FALSE(form->WebBrowser1.IsLoading());
  EXPECT_EQ(form->WebBrowser1.CurrentUrl(), "");
  form->show();
  RunFor(std::chrono::milliseconds(500));
  EXPECT_FALSE(Requested("GET /"));
  EXPECT_EQ(ViewUri(*form), "");
}

TEST_F(NavigationTest, AFailingStartNavigationIsReportedAndTheWindowStillComesUp) {
  auto form = MakeForm(Services("not an address"));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, "error");
  EXPECT_TRUE(BossKeyVisible);
  form->show();
  EXPECT_TRUE(form->get_visible());
}

TEST_F(NavigationTest, EveryWayOfClosingAsksOnceAndNoKeepsEverything) {
  auto form = FormOnHomePage();
  form->WebBrowser1.Navigate(server.Url("/play/film2.html"));
  ASSERT_TRUE(
      RunUntil([&] { return ShowsUrl(*form, "/play/film2.html") && form->ToolButton2.get_sensitive(); }));
  int width = 0, height = 0;
  form->get_size(width, height);

  const std::pair<const char*, std::function<void()>> ways[] = {
      {"menu 退出", [&] { form->N18.activate(); }},
      {"button 关闭", [&] { form->ToolButton12.clicked(); }},
      {"window close", [&] { form->close(); }},
  };
  for (const auto& [way, close] : ways) {
    dialogs.shown.clear();
    dialogs.answers = {false};
    close();
    testing_support::RunFor(std::chrono::milliseconds(100));
    ASSERT_EQ(dialogs.shown.size(), 1u) << way;
    EXPECT_EQ(dialogs.shown[0].kind, "ask") << way;
    EXPECT_EQ(dialogs.shown[0].text, "确认要退出程序吗？") << way;
    EXPECT_EQ(dialogs.shown[0].caption, "系统提示") << way;
    EXPECT_EQ(dialogs.shown[0].icon, app::DialogIcon::Question) << way;
    EXPECT_EQ(terminate_calls, 0) << way;
    EXPECT_TRUE(form->get_visible()) << way;
    EXPECT_TRUE(ShowsUrl(*form, "/play/film2.html")) << way;
    EXPECT_TRUE(form->ToolButton2.get_sensitive()) << way;
    int w = 0, h = 0;
    form->get_size(w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(width, height)) << way;
  }

  // Yes ends the program.
  dialogs.shown.clear();
  dialogs.answers = {true};
  form->close();
  ASSERT_TRUE(RunUntil([&] { return terminate_calls == 1; }));
  EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(NavigationTest, ACloseRequestWhileTheQuestionIsOpenIsNotAskedTwice) {
  auto form = FormOnHomePage();
  dialogs.answers = {false};
  dialogs.while_shown = [&] { form->close(); };
  form->N18.activate();
  EXPECT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(terminate_calls, 0);
}

TEST_F(NavigationTest, PlayerPagesPlayTheirFilmsInA16To9Box) {
  // An MP4 file played by the media element, and an HLS playlist that hls.js feeds through Media
  // Source Extensions, the way portals stream outside Safari.
  const struct {
    const char* clip;
    const char* stream;
  } cases[] = {{"tv1", "file"}, {"film3", "mse"}};
  auto form = FormOnHomePage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    const std::string beacon = std::string("GET /beacon/playing/") + c.clip + "?";
    auto report = [&] {
      for (const auto& line : server.Requests())
        if (line.rfind(beacon, 0) == 0) return line.substr(beacon.size());
      return std::string();
    };
    form->WebBrowser1.Navigate(server.Url(std::string("/play/") + c.clip + ".html"));
    // The page reports once currentTime has passed one second, with the box it plays in.
    ASSERT_TRUE(RunUntil([&] { return !report().empty(); }, std::chrono::seconds(30)));
    int width = 0, height = 0;
    char stream[8] = {};
    ASSERT_EQ(std::sscanf(report().c_str(), "width=%d&height=%d&stream=%7s", &width, &height, stream), 3)
        << report();
    EXPECT_EQ(std::string(stream), c.stream);
    // 16:9 up to the rounding of each side to whole pixels, whatever the poster's shape.
    EXPECT_GT(width, 0);
    EXPECT_LE(std::abs(width * 9 - height * 16), 16) << width << "x" << height;
  }
  EXPECT_TRUE(Requested("GET /js/hls.min.js"));
  EXPECT_TRUE(Requested("GET /media/film3/seg1.ts")) << "the playlist's segments are fetched in turn";
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
