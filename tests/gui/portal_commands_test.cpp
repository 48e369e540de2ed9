/*
 * Runs the viewer's real form against a loopback portal server and checks start-up, the menu's
 * connection test, and the commands that hand a target to the desktop. Each test fills in a set of
 * services, replaces the probe or the launcher where the case needs it, and moves the set into
 * MakeForm. The start-up probe and its notice happen inside that call, so replacements, dialog
 * hooks and counters must be ready before it. Results are then read from the server's request
 * list, the recorded dialogs and the fixture's counters.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "gui_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::GuiTest;
using testing_support::PortalServer;
using testing_support::PressKey;
using testing_support::RecordingLauncher;
using testing_support::RunFor;
using testing_support::RunUntil;

// A probe with a fixed answer that counts its calls.
class FakeProbe final : public platform::ConnectivityProbe {
 public:
  FakeProbe(bool answer, int& calls) : reachable(answer), calls_(calls) {}
  bool IsReachable(const std::string& url) override {
    ++calls_;
    last_url = url;
    return reachable;
  }
  bool reachable;
  std::string last_url;

 private:
  // Refers to the test's own counter, so the count outlives the form that owns the probe and adds
  // up over several forms until a test resets it.
  int& calls_;
};

// Answers yes once, then asks the probe it wraps.
class ProbeAfterFirst final : public platform::ConnectivityProbe {
 public:
  explicit ProbeAfterFirst(std::unique_ptr<platform::ConnectivityProbe> later) : later_(std::move(later)) {}
  bool IsReachable(const std::string& url) override {
    // The exchange returns the old true once and leaves false behind. The short circuit keeps the
    // wrapped probe from being asked on that first call.
    return std::exchange(first_, false) || later_->IsReachable(url);
  }

 private:
  bool first_ = true;
  std::unique_ptr<platform::ConnectivityProbe> later_;
};

// A loopback port nobody listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the zeroed address is 0, so the kernel picks a free one and getsockname reads it
  // back. Without a listen call, and with the socket closed again, a connection to it is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class PortalCommandsTest : public GuiTest {
 protected:
  bool Requested() { return !server.Requests().empty(); }

  // Built afresh for each test, so its request list starts empty, but the cases looped over inside
  // one test share it.
  PortalServer server;
  int probe_calls = 0;
  std::vector<std::string> opened;
};

TEST_F(PortalCommandsTest, AnUnreachablePortalIsReportedBeforeTheWindowAndNoPageIsRequested) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<platform::ConnectivityProbe>()> probe;
  } cases[] = {
      {"probe says no", [&] { return std::make_unique<FakeProbe>(false, probe_calls); }},
      // The real probe tries the portal's own host and port: a port nobody serves.
      {"real probe, portal port closed",
       [&] {
         // Captured by value, because the connector runs after this function has returned. Only
         // the port is replaced; the rest of the target stays as the probe worked it out.
         const int closed = ClosedPort();
         return platform::CreateSocketProbe(
             2s, [closed](const platform::ProbeTarget& target, const auto& cancellable,
                          platform::ProbeAnswer done) {
               platform::ProbeTarget elsewhere = target;
               elsewhere.port = static_cast<std::uint16_t>(closed);
               platform::SocketClientConnector()(elsewhere, cancellable, std::move(done));
             });
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.shown.clear();
    auto services = Services(server.Url("/"));
    services.probe = c.probe();
    // Starts as true so that a notice that never runs the hook fails the check below.
    bool window_shown_during_notice = true;
    // The notice can come while MakeForm is still at work, so Form1 is tested for null before its
    // visibility is asked.
    dialogs.while_shown = [&] { window_shown_during_notice = Form1 && Form1->get_visible(); };
    auto form = MakeForm(std::move(services));
    // The hook refers to locals of this loop pass and must not outlive them.
    dialogs.while_shown = nullptr;

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "notice");
    EXPECT_EQ(dialogs.shown[0].text, "网络连接失败！");
    EXPECT_FALSE(window_shown_during_notice);

    // Showing the form and running the loop gives a wrongly started navigation time to reach the
    // server.
    form->show();
    RunFor(1500ms);
    EXPECT_FALSE(Requested()) << "no page is requested";
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), "");
  }

  // The home button still opens the portal, without asking the probe again.
  auto services = Services(server.Url("/"));
  services.probe = std::make_unique<FakeProbe>(false, probe_calls);
  auto form = MakeForm(std::move(services));
  form->show();
  // One call from the fake probe in the first case and one from this form; the real probe in the
  // second case does not count here. The button must leave it at 2.
  ASSERT_EQ(probe_calls, 2);
  form->ToolButton1.clicked();
  EXPECT_TRUE(RunUntil([&] { return Requested(); }));
  EXPECT_EQ(probe_calls, 2);
  // The list was last cleared at the start of the second case: its notice plus this form's
  // start-up notice make 2, so the button added none.
  EXPECT_EQ(dialogs.shown.size(), 2u);
}

TEST_F(PortalCommandsTest, AReachablePortalOpensWithoutANotice) {
  auto services = Services(server.Url("/"));
  services.probe = platform::CreateSocketProbe(5s);
  auto form = MakeForm(std::move(services));
  form->show();
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(RunUntil([&] { return Requested(); }));
}

TEST_F(PortalCommandsTest, TheMenuTestReportsEitherAnswerAndTouchesNothingElse) {
  for (bool reachable : {true, false}) {
    SCOPED_TRACE(reachable);
    dialogs.shown.clear();
    probe_calls = 0;
    auto services = Services(server.Url("/"));
    auto probe = std::make_unique<FakeProbe>(true, probe_calls);
    // Ownership moves to the form, so this pointer is good only while the form lives. Start-up
    // gets a yes, so that the page loads, and the answer under test is set afterwards.
    FakeProbe* fake = probe.get();
    services.probe = std::move(probe);
    auto form = MakeForm(std::move(services));
    fake->reachable = reachable;
    form->show();
    // The address, request count and history buttons are recorded only once loading has ended, or
    // the start-up load itself would look like a change.
    ASSERT_TRUE(
        RunUntil([&] { return !form->WebBrowser1.IsLoading() && !form->WebBrowser1.CurrentUrl().empty(); }));
    const auto url = form->WebBrowser1.CurrentUrl();
    const auto requests = server.Requests().size();
    const bool back = form->ToolButton2.get_sensitive(), forward = form->ToolButton3.get_sensitive();
    dialogs.shown.clear();

    form->N4.activate();

    // One call at start-up and one from the menu command.
    EXPECT_EQ(probe_calls, 2);
    EXPECT_EQ(fake->last_url, server.Url("/"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "notice");
    EXPECT_EQ(dialogs.shown[0].text, reachable ? "网络连接成功！" : "连接失败，请检查你的网络！");
    // Lets a late navigation or request show up before the state is compared.
    RunFor(300ms);
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), url);
    EXPECT_EQ(server.Requests().size(), requests);
    EXPECT_EQ(form->ToolButton2.get_sensitive(), back);
    EXPECT_EQ(form->ToolButton3.get_sensitive(), forward);
    EXPECT_EQ(terminate_calls, 0);
  }
}

TEST_F(PortalCommandsTest, InputIsHeldOffWhileTheProbeWaitsButTheWindowKeepsRunning) {
  // A listener whose accept queue is full lets a connection attempt stall.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  bool stalled = false;
  // Each non-blocking connect takes a place in the queue, since nothing accepts. When poll returns
  // 0, the socket was not writable within 300 ms, so that attempt hangs and later ones will too.
  // The fillers stay open to keep the queue full.
  for (int i = 0; i < 8 && !stalled; ++i) {
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(filler, F_SETFL, O_NONBLOCK);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd p{filler, POLLOUT, 0};
    stalled = poll(&p, 1, 300) == 0;
    fillers.push_back(filler);
  }
  ASSERT_TRUE(stalled);
  const std::string stalled_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  auto services = Services(stalled_url);
  // Start-up passes at once; the menu test then meets the stalled portal.
  services.probe = std::make_unique<ProbeAfterFirst>(platform::CreateSocketProbe(1500ms));
  auto form = MakeForm(std::move(services));
  form->show();
  ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));

  // The menu test with the stalled probe: keys typed meanwhile (the toolbar switch Ctrl+F3, the
  // menu test's own menu) do nothing; the loop still runs.
  const bool mark = form->N14.get_active();
  int ticks = 0;
  auto ticker = Glib::signal_timeout().connect(
      [&] {
        // At 50 ms a tick, the fifth comes after about 250 ms, well inside the 1500 ms given to
        // the probe. The equality test sends the keys just once.
        if (++ticks == 5) {
          PressKey(*form, GDK_KEY_F3, GDK_CONTROL_MASK);
          PressKey(*form, GDK_KEY_F10, GdkModifierType(0));
        }
        return true;
      },
      50);
  // Returns only after the probe has ended and the notice was recorded, so the ticks counted by
  // then came from the loop running during the wait.
  form->N4.activate();
  ticker.disconnect();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "连接失败，请检查你的网络！");
  EXPECT_GE(ticks, 5);
  // Keys that were merely queued during the probe would take effect here.
  RunFor(300ms);
  EXPECT_EQ(form->N14.get_active(), mark) << "a key typed during the probe took effect";
  EXPECT_EQ(form->get_window()->get_cursor(), Glib::RefPtr<Gdk::Cursor>()) << "the busy cursor stays";

  // The same key once the probe is over does reach the window.
  PressKey(*form, GDK_KEY_F3, GDK_CONTROL_MASK);
  // Shows that the key does switch the mark, so the unchanged mark above means it was held off.
  EXPECT_TRUE(RunUntil([&] { return form->N14.get_active() != mark; }, 5s));
  for (int fd : fillers) close(fd);
  close(listener);
}

TEST_F(PortalCommandsTest, LaunchCommandsHandTheirTargetsToTheDesktop) {
  auto services = Services(server.Url("/"));
  services.maker_site_url = "http://www.maker.example";
  services.launcher = std::make_unique<RecordingLauncher>(opened);
  auto form = MakeForm(std::move(services));
  form->show();

  struct Case {
    const char* name;
    std::function<void()> command;
    std::deque<bool> answers;
    std::vector<std::string> opened;
    bool asks;
  } cases[] = {
      {"ToolButton8", [&] { form->ToolButton8.clicked(); }, {}, {"http://www.maker.example"}, false},
      {"N8", [&] { form->N8.activate(); }, {}, {"http://www.maker.example"}, false},
      // The read-me is shown, never started, whatever the file turns out to be.
      {"N10", [&] { form->N10.activate(); }, {}, {"document:readme.txt"}, false},
      {"ToolButton7 yes", [&] { form->ToolButton7.clicked(); }, {true}, {"/update.exe"}, true},
      {"N3 yes", [&] { form->N3.activate(); }, {true}, {"/update.exe"}, true},
      {"ToolButton7 no", [&] { form->ToolButton7.clicked(); }, {false}, {}, true},
      {"N3 no", [&] { form->N3.activate(); }, {false}, {}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    dialogs.shown.clear();
    // Replaces the whole queue, so an answer left unused by one case cannot serve the next.
    dialogs.answers = c.answers;
    c.command();
    EXPECT_EQ(opened, c.opened);
    if (c.asks) {
      ASSERT_EQ(dialogs.shown.size(), 1u);
      EXPECT_EQ(dialogs.shown[0].kind, "ask");
      EXPECT_EQ(dialogs.shown[0].text, "确定要升级吗？");
      EXPECT_EQ(dialogs.shown[0].caption, "提示");
      EXPECT_EQ(dialogs.shown[0].icon, app::DialogIcon::None);
    } else {
      EXPECT_TRUE(dialogs.shown.empty());
    }
    // Holds after an accepted upgrade too: handing over the target neither hides the window nor
    // ends the program.
    EXPECT_TRUE(form->get_visible());
    EXPECT_EQ(terminate_calls, 0);
  }
}

}  // namespace
