// 投屏 in the viewer's real window and web view: the stream a TV gets for each kind of film (a bare
// <video>, hls.js with its master playlist, FLV through mpegts.js, a film in a frame of another
// site), the page's film paused and going on from a position, the context menu's item, and with a
// GUPnP TV in this process on loopback, the chooser's states and the bar's.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_renderer.h"
#include "gui_fixture.h"
#include "page_script.h"

namespace {

using testing_support::FakeHotKey;
using testing_support::FakeRenderer;
using testing_support::GuiTest;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;
using namespace std::chrono_literals;

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class CastTest : public GuiTest {
 protected:
  // One window for the suite, as in the players' tests.
  static void SetUpTestSuite() {
    GuiTest::SetUpTestSuite();
    site = new PortalServer(TIVORA_PLAYER_SITE);
    other = new PortalServer(TIVORA_PLAYER_SITE);
  }
  static void TearDownTestSuite() {
    delete site;
    delete other;
    site = other = nullptr;
  }

  TForm1& Form() {
    if (!form) {
      auto services = Services("about:blank");
      auto hotkey = std::make_unique<FakeHotKey>();
      key = hotkey.get();
      services.hotkey = std::move(hotkey);
      services.cast.none_wait = 2s;
      form = MakeForm(std::move(services)).release();
      form->show();
      EXPECT_TRUE(RunUntil([&] { return form->get_mapped() && !form->WebBrowser1.IsLoading(); }));
    }
    return *form;
  }

  void TearDown() override {
    if (form) {
      if (form->Cast().Casting()) form->Cast().Bar().EndButton().clicked();
      form->Cast().Chooser().Dismiss();
      form->Cast().Bar().Close();
      RunFor(200ms);
    }
    GuiTest::TearDown();
  }

  std::string Evaluate(const std::string& script) {
    return testing_support::RunScript(Form().WebBrowser1.widget(), script);
  }

  // On a starved CPU the engine now and then gets stuck for good while a film starts or its page is
  // left, in a bare web view too: its web process waits inside GStreamer on a flush pushed from its
  // main thread, or a film's first seek never ends. A person presses "刷新" then (the viewer's
  // notice asks for it); here it is pressed once for each page opened, so that the engine's hang
  // does not stand for a fault of casting. A fault that stays is still one.
  bool Refreshed(const std::string& page, const std::string& why, bool& refreshed) {
    if (refreshed) return false;
    refreshed = true;
    std::cerr << page << ": " << why << "; pressing 刷新\n";
    Form().ToolButton6.clicked();
    return RunUntil([&] { return !Form().WebBrowser1.IsLoading(); }, 30s);
  }

  // Whether the page's process answers a trivial script within a few seconds.
  bool PageAnswers() {
    auto* view = WEBKIT_WEB_VIEW(Form().WebBrowser1.widget().gobj());
    if (!webkit_web_view_get_is_web_process_responsive(view)) return false;
    // Held by the callback as well: it may come after this has given up.
    auto answer = std::make_shared<std::string>();
    webkit_web_view_evaluate_javascript(
        view, "String(6 * 7)", -1, nullptr, nullptr, nullptr,
        +[](GObject* web_view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::string>> answer(
              static_cast<std::shared_ptr<std::string>*>(data));
          if (JSCValue* value =
                  webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web_view), result, nullptr)) {
            gchar* text = jsc_value_to_string(value);
            **answer = text ? text : "";
            g_free(text);
            g_object_unref(value);
          }
        },
        new std::shared_ptr<std::string>(answer));
    RunUntil([&] { return !answer->empty(); }, 5s);
    return *answer == "42";
  }

  void Open(const std::string& page, bool* refreshed_once = nullptr) {
    bool refreshed = false;
    Form().WebBrowser1.Navigate(site->Url(page));
    const bool loaded = RunUntil([&] { return !Form().WebBrowser1.IsLoading(); }) ||
                        (!PageAnswers() && Refreshed(page, "the web process got stuck", refreshed));
    if (refreshed_once) *refreshed_once = refreshed;
    ASSERT_TRUE(loaded) << "the page did not load";
  }

  // The page opened and its film, once it plays.
  std::optional<browser::CastFilm> OpenFilm(const std::string& page) {
    bool refreshed = false;
    Open(page, &refreshed);
    if (HasFatalFailure()) return std::nullopt;
    auto film = FindPlaying();
    if (!(film && film->position > 0.5) &&
        Refreshed(page, film ? "its film stood still" : "no film played", refreshed))
      film = FindPlaying();
    return film;
  }

  // What the view would hand a TV now.
  std::optional<browser::CastFilm> Find() {
    bool answered = false;
    std::optional<browser::CastFilm> found;
    Form().WebBrowser1.FindCastFilm([&](std::optional<browser::CastFilm> film) {
      answered = true;
      found = std::move(film);
    });
    EXPECT_TRUE(RunUntil([&] { return answered; }, 5s)) << "the view never answered";
    return found;
  }
  // Once the page's film plays (and its player has loaded its stream).
  std::optional<browser::CastFilm> FindPlaying() {
    std::optional<browser::CastFilm> found;
    RunUntil([&] { return (found = Find()) && found->position > 0.5; }, 20s);
    return found;
  }

  std::string FilmState(const char* what) {
    return Evaluate(std::string("(() => { const v = document.querySelector('video'); return v ? String(v.") +
                    what + ") : ''; })()");
  }

  // The page's context menu opened over the middle of an element, its labels; it stays open.
  std::vector<std::string> OpenMenuOver(const std::string& element) {
    const std::string box = Evaluate("(() => { const r = document.querySelector('" + element +
                                     "').getBoundingClientRect(); return (r.x + r.width / 2) + ' ' + (r.y + "
                                     "r.height / 2); })()");
    std::istringstream in(box);
    double x = 0, y = 0;
    in >> x >> y;
    int origin_x = 0, origin_y = 0;
    Form().WebBrowser1.widget().get_window()->get_origin(origin_x, origin_y);
    EXPECT_TRUE(testing_support::Activate(Form()));
    return menu.Open(origin_x + int(x), origin_y + int(y));
  }

  static PortalServer* site;
  static PortalServer* other;  // another origin, for frames
  static TForm1* form;
  static FakeHotKey* key;
  testing_support::ContextMenu menu;
};

PortalServer* CastTest::site = nullptr;
PortalServer* CastTest::other = nullptr;
TForm1* CastTest::form = nullptr;
FakeHotKey* CastTest::key = nullptr;

TEST_F(CastTest, HandsTheTvTheStreamThePagesPlayerLoaded) {
  struct Case {
    std::string page;
    std::string url;  // empty: nothing to cast
    std::string mime_type, referer, cookie;
  };
  const std::string frame_page = "/cast_frame.html?frame=" + other->Url("");
  const Case cases[] = {
      {"/video.html", site->Url("/media/film.mp4"), "video/mp4", site->Url("/video.html"), ""},
      {"/dplayer.html", site->Url("/media/hls/index.m3u8"), "application/vnd.apple.mpegurl",
       site->Url("/dplayer.html"), ""},
      // the master playlist, not the variant the player went on to, with the page's sign-in
      {"/cast_hls.html", site->Url("/cast_master.m3u8"), "application/vnd.apple.mpegurl",
       site->Url("/cast_hls.html"), "member=42"},
      {"/mpegts.html", site->Url("/media/film.flv"), "video/x-flv", site->Url("/mpegts.html"), ""},
      // a frame of another site: its own address is the Referer
      {frame_page, other->Url("/media/film.mp4"), "video/mp4", other->Url("/video.html"), ""},
      {"/nofilm.html", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    if (c.url.empty()) {
      ASSERT_NO_FATAL_FAILURE(Open(c.page));
      RunFor(1s);
      EXPECT_FALSE(Find());
      continue;
    }
    const auto film = OpenFilm(c.page);
    ASSERT_TRUE(film) << "no film found";
    EXPECT_EQ(film->url, c.url);
    EXPECT_EQ(film->mime_type, c.mime_type);
    EXPECT_EQ(film->referer, c.referer);
    EXPECT_EQ(film->cookies.find(c.cookie) != std::string::npos, true) << film->cookies;
    EXPECT_NE(film->user_agent.find("Epiphany/"), std::string::npos) << film->user_agent;
    EXPECT_FALSE(film->title.empty());
    EXPECT_GT(film->position, 0.5);
  }
}

TEST_F(CastTest, PausesThePagesFilmAndGoesOnFromTheTvsPosition) {
  // In the page itself and in a frame of another site, where only the frame's own script reaches.
  const std::string frame_page = "/cast_frame.html?frame=" + other->Url("");
  for (const std::string& page : {std::string("/video.html"), frame_page}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(OpenFilm(page));
    Form().WebBrowser1.PauseCastFilm();
    // Nothing plays any more: there is no film left to find.
    EXPECT_TRUE(RunUntil([&] { return !Find(); }, 5s)) << "the film still plays";
    Form().WebBrowser1.ResumeCastFilm(20);
    std::optional<browser::CastFilm> film;
    EXPECT_TRUE(RunUntil([&] { return (film = Find()) && film->position >= 20; }, 10s))
        << "the film did not go on from 20 s";
  }
}

TEST_F(CastTest, MenuOffersCastBesideTheSmallWindowOverAFilmAlsoInAFrame) {
  ASSERT_TRUE(OpenFilm("/video.html"));
  auto labels = OpenMenuOver("video");
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], "小窗播放");
  EXPECT_EQ(labels[1], "投屏");
  ASSERT_NO_FATAL_FAILURE(menu.Choose("投屏"));
  // The chooser opens with the film under the menu waiting for a TV; 取消 changes nothing.
  ASSERT_TRUE(RunUntil([&] { return Form().Cast().Chooser().get_visible(); }, 5s));
  ASSERT_TRUE(Form().Cast().Pending());
  EXPECT_EQ(Form().Cast().Pending()->url, site->Url("/media/film.mp4"));
  Form().Cast().Chooser().CancelButton().clicked();
  EXPECT_FALSE(Form().Cast().Chooser().get_visible());
  EXPECT_FALSE(Form().Cast().Pending());
  EXPECT_FALSE(Form().Cast().Casting());
  EXPECT_EQ(FilmState("paused"), "false");

  // In the small window too, beside its way out.
  Form().SmallWindowClick(&Form());
  ASSERT_TRUE(RunUntil([&] { return Form().InSmallWindow(); }, 10s));
  RunFor(500ms);
  labels = OpenMenuOver("video");
  menu.Close();
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[0], "退出小窗");
  EXPECT_EQ(labels[1], "投屏");
  Form().SmallWindowClick(&Form());
  ASSERT_TRUE(RunUntil([&] { return !Form().InSmallWindow(); }, 10s));

  const std::string frame_page = "/cast_frame.html?frame=" + other->Url("");
  ASSERT_TRUE(OpenFilm(frame_page));
  labels = OpenMenuOver("iframe");
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(labels[1], "投屏");
  ASSERT_NO_FATAL_FAILURE(menu.Choose("投屏"));
  ASSERT_TRUE(RunUntil([&] { return Form().Cast().Chooser().get_visible(); }, 5s));
  ASSERT_TRUE(Form().Cast().Pending());
  EXPECT_EQ(Form().Cast().Pending()->referer, other->Url("/video.html"));
  Form().Cast().Chooser().CancelButton().clicked();

  // Over anything else, no such item.
  ASSERT_NO_FATAL_FAILURE(Open("/nofilm.html"));
  labels = OpenMenuOver("p");
  menu.Close();
  for (const std::string& label : labels) EXPECT_NE(label, "投屏");
}

TEST_F(CastTest, ChooserListsTvsAsTheyComeAndGoAndSaysWhyNoneWasFound) {
  ASSERT_TRUE(OpenFilm("/video.html"));
  auto& chooser = Form().Cast().Chooser();
  Form().Cast().Ask();
  ASSERT_TRUE(RunUntil([&] { return chooser.get_visible(); }, 5s));
  EXPECT_EQ(chooser.get_title(), "投屏到电视");
  EXPECT_EQ(chooser.Status(), "正在查找电视…");
  EXPECT_TRUE(chooser.Listed().empty());

  FakeRenderer living_room({});
  FakeRenderer bedroom({.name = "卧室 Bedroom TV", .model = "Box 2"});
  EXPECT_TRUE(RunUntil([&] { return chooser.Listed().size() == 2; }, 10s)) << chooser.Listed().size();
  const auto listed = chooser.Listed();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "客厅的电视  Test TV 55"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "卧室 Bedroom TV  Box 2"), listed.end());

  // One leaves the network, the other is switched off: the list follows; then nothing is found.
  living_room.SetAvailable(false);
  EXPECT_TRUE(RunUntil([&] { return chooser.Listed().size() == 1; }, 10s));
  bedroom.SetAvailable(false);
  EXPECT_TRUE(RunUntil([&] { return chooser.Listed().empty(); }, 10s));
  EXPECT_TRUE(RunUntil([&] { return !chooser.Searching(); }, 5s));
  EXPECT_TRUE(StartsWith(chooser.Status(), "没有找到电视。")) << chooser.Status();
  EXPECT_NE(chooser.Status().find("同一个网络"), std::string::npos);
  EXPECT_NE(chooser.Status().find("DLNA"), std::string::npos);
  EXPECT_NE(chooser.Status().find("防火墙"), std::string::npos);
  ASSERT_TRUE(chooser.SearchAgainButton().get_visible());

  // 重新查找: searching again, and the TV switched on again is found.
  chooser.SearchAgainButton().clicked();
  EXPECT_EQ(chooser.Status(), "正在查找电视…");
  EXPECT_FALSE(chooser.SearchAgainButton().get_visible());
  bedroom.SetAvailable(true);
  EXPECT_TRUE(RunUntil([&] { return chooser.Listed().size() == 1; }, 10s));

  // 取消: nothing is cast, the TV was never asked, the page's film goes on.
  chooser.CancelButton().clicked();
  EXPECT_FALSE(chooser.get_visible());
  EXPECT_FALSE(Form().Cast().Casting());
  EXPECT_TRUE(bedroom.Calls().empty());
  EXPECT_FALSE(Form().Cast().Bar().get_visible());
  EXPECT_EQ(FilmState("paused"), "false");

  // The boss key takes the chooser away with the window, as 取消; nothing is cast behind it.
  Form().Cast().Ask();
  ASSERT_TRUE(RunUntil([&] { return chooser.get_visible(); }, 5s));
  key->Press();
  EXPECT_FALSE(chooser.get_visible());
  key->Press();
  RunFor(500ms);
  EXPECT_FALSE(chooser.get_visible());
  EXPECT_FALSE(Form().Cast().Casting());
  EXPECT_TRUE(bedroom.Calls().empty());
}

}  // namespace

namespace {

using testing_support::FakeRenderer;

class CastBarTest : public CastTest {
 protected:
  // The page's film cast to the TV, seen playing there.
  void CastTo(FakeRenderer& tv, const std::string& name) {
    ASSERT_TRUE(OpenFilm("/video.html"));
    auto& chooser = Form().Cast().Chooser();
    Form().Cast().Ask();
    ASSERT_TRUE(RunUntil(
        [&] {
          const auto listed = chooser.Listed();
          return std::any_of(listed.begin(), listed.end(),
                             [&](const std::string& l) { return StartsWith(l, name); });
        },
        10s));
    const auto listed = chooser.Listed();
    chooser.Select(int(std::find_if(listed.begin(), listed.end(),
                                    [&](const std::string& l) { return StartsWith(l, name); }) -
                       listed.begin()));
    chooser.CastButton().clicked();
    EXPECT_FALSE(chooser.get_visible());
    ASSERT_TRUE(Form().Cast().Bar().get_visible());
    EXPECT_EQ(Form().Cast().Bar().Title(), "正在投屏到「" + name + "」");
    (void)tv;
  }
};

TEST_F(CastBarTest, IsTheTvsRemoteControlAndGivesTheFilmBackWhereTheTvWas) {
  FakeRenderer tv({});
  ASSERT_NO_FATAL_FAILURE(CastTo(tv, "客厅的电视"));
  auto& bar = Form().Cast().Bar();
  // Playing only once the TV's position moves; then the page's film stops.
  ASSERT_TRUE(RunUntil([&] { return tv.State() == "PLAYING" && bar.StateLine().empty(); }, 15s))
      << bar.StateLine() << bar.FaultLine() << testing::PrintToString(tv.Calls());
  EXPECT_TRUE(StartsWith(tv.Uri(), "http://")) << tv.Uri();
  EXPECT_EQ(tv.Uri().find("blob:"), std::string::npos);
  EXPECT_TRUE(RunUntil([&] { return FilmState("paused") == "true"; }, 5s))
      << "the page's film plays on; " << bar.FaultLine() << testing::PrintToString(tv.Calls());
  EXPECT_TRUE(RunUntil(
      [&] { return bar.Clock().size() > 5 && bar.Clock().substr(bar.Clock().size() - 5) == "45:00"; }, 5s))
      << bar.Clock();
  EXPECT_TRUE(bar.VolumeSlider().get_visible());

  bar.PauseButton().clicked();
  EXPECT_TRUE(RunUntil([&] { return tv.State() == "PAUSED_PLAYBACK"; }, 5s));
  EXPECT_TRUE(RunUntil([&] { return bar.PauseButton().get_label() == "继续"; }, 5s));
  bar.PauseButton().clicked();
  EXPECT_TRUE(
      RunUntil([&] { return tv.State() == "PLAYING" && bar.PauseButton().get_label() == "暂停"; }, 5s));
  // The TV's PAUSED_PLAYBACK from before the Play, arriving after it, is not taken for the TV's own
  // remote: the bar stays as it is, and the boss key below still pauses the TV.
  tv.SendLateState("PAUSED_PLAYBACK");
  EXPECT_FALSE(RunUntil([&] { return bar.PauseButton().get_label() == "继续"; }, 1500ms))
      << "a late event was taken for the TV's state";

  // Within the page's film of 30 s, where the page goes on from after the cast.
  bar.SeekSlider().set_value(20);
  EXPECT_TRUE(RunUntil([&] { return tv.Position() >= 20; }, 5s)) << tv.Position();
  bar.VolumeSlider().set_value(35);
  EXPECT_TRUE(RunUntil([&] { return tv.Volume() == 35; }, 5s)) << tv.Volume();

  // The boss key pauses the TV with the window, and it goes on when the window is back.
  key->Press();
  EXPECT_TRUE(RunUntil([&] { return tv.State() == "PAUSED_PLAYBACK"; }, 5s));
  key->Press();
  EXPECT_TRUE(RunUntil([&] { return tv.State() == "PLAYING"; }, 5s));
  EXPECT_TRUE(bar.get_visible());

  bar.EndButton().clicked();
  EXPECT_TRUE(RunUntil([&] { return tv.State() == "STOPPED"; }, 5s));
  EXPECT_FALSE(bar.get_visible());
  EXPECT_FALSE(Form().Cast().Casting());
  EXPECT_TRUE(RunUntil([&] { return FilmState("paused") == "false"; }, 5s));
  EXPECT_GE(std::atof(FilmState("currentTime").c_str()), 20);

  // Asked again, the TV chosen last comes first, whatever order the TVs answer in.
  FakeRenderer other({.name = "阳台的电视"});
  auto& chooser = Form().Cast().Chooser();
  Form().Cast().Ask();
  ASSERT_TRUE(RunUntil([&] { return chooser.get_visible(); }, 5s));
  ASSERT_TRUE(RunUntil([&] { return chooser.Listed().size() == 2; }, 10s));
  EXPECT_TRUE(StartsWith(chooser.Listed()[0], "客厅的电视")) << testing::PrintToString(chooser.Listed());
  chooser.Select(0);
  chooser.CastButton().clicked();
  ASSERT_TRUE(RunUntil([&] { return FilmState("paused") == "true"; }, 15s));

  // Another page keeps the cast; its film's 投屏 switches the same TV to it, with no chooser.
  const auto uris = [&] {
    std::vector<std::string> given;
    for (const std::string& call : tv.Calls())
      if (StartsWith(call, "SetAVTransportURI ")) given.push_back(call);
    return given;
  };
  const std::size_t before = uris().size();
  // A crashed page keeps it too.
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(Form().WebBrowser1.widget().gobj()));
  RunFor(1s);
  EXPECT_TRUE(bar.get_visible());
  EXPECT_EQ(tv.State(), "PLAYING");
  ASSERT_NO_FATAL_FAILURE(Open("/dplayer.html"));
  EXPECT_TRUE(bar.get_visible());
  EXPECT_EQ(tv.State(), "PLAYING");
  ASSERT_TRUE(FindPlaying());
  Form().Cast().Ask();
  EXPECT_TRUE(RunUntil([&] { return uris().size() == before + 1; }, 10s));
  EXPECT_FALSE(chooser.get_visible());
  EXPECT_NE(uris().back(), uris()[before - 1]);
  EXPECT_TRUE(RunUntil([&] { return FilmState("paused") == "true"; }, 15s))
      << "the new film plays on in the page";
}

TEST_F(CastBarTest, EndsWhenTheTvEndsItOrSaysWhyItFailed) {
  {
    SCOPED_TRACE("the TV's own remote stops it");
    // A name of its own: a TV gone with an earlier test may still be listed for a while.
    FakeRenderer tv({.name = "书房的电视"});
    ASSERT_NO_FATAL_FAILURE(CastTo(tv, "书房的电视"));
    ASSERT_TRUE(RunUntil([&] { return FilmState("paused") == "true"; }, 15s));
    tv.StopFromRemote();
    EXPECT_TRUE(RunUntil([&] { return !Form().Cast().Bar().get_visible(); }, 10s));
    EXPECT_TRUE(RunUntil([&] { return FilmState("paused") == "false"; }, 5s));
  }
  {
    SCOPED_TRACE("the TV leaves the network");
    FakeRenderer tv({.name = "卧室的电视"});
    ASSERT_NO_FATAL_FAILURE(CastTo(tv, "卧室的电视"));
    ASSERT_TRUE(RunUntil([&] { return FilmState("paused") == "true"; }, 15s));
    tv.SetAvailable(false);
    EXPECT_TRUE(RunUntil([&] { return !Form().Cast().Bar().FaultLine().empty(); }, 10s));
    EXPECT_TRUE(RunUntil([&] { return FilmState("paused") == "false"; }, 5s));
    EXPECT_FALSE(Form().Cast().Casting());
    Form().Cast().Bar().EndButton().clicked();
  }
  {
    SCOPED_TRACE("the TV refuses the film; it has no volume either");
    FakeRenderer tv({.name = "旧电视", .volume = false, .refuse = 714});
    ASSERT_NO_FATAL_FAILURE(CastTo(tv, "旧电视"));
    auto& bar = Form().Cast().Bar();
    EXPECT_TRUE(RunUntil([&] { return !bar.FaultLine().empty(); }, 15s));
    EXPECT_NE(bar.FaultLine().find("714"), std::string::npos) << bar.FaultLine();
    EXPECT_FALSE(bar.VolumeSlider().get_visible());
    EXPECT_EQ(FilmState("paused"), "false");
    EXPECT_EQ(bar.EndButton().get_label(), "关闭");
    bar.EndButton().clicked();
    EXPECT_FALSE(bar.get_visible());
  }
}

}  // namespace
