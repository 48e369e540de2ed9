// A main-frame load that fails without a page of its own gets the viewer's Chinese page naming why,
// with the address and "刷新"; the viewer tries again by itself, never while hidden, and nothing of
// the history is lost. Real window, real web view, servers on 127.0.0.1 that fail on purpose.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "page_script.h"

namespace {

using testing_support::FakeHotKey;
using testing_support::GuiTest;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;
using namespace std::chrono_literals;

// A port on 127.0.0.1 that nothing listens on (for now).
int FreePort() {
  // Binds to port 0 so that the system picks a port, reads the number back and closes the socket.
  // Nothing holds the port after the return, so a load from it is refused until a test starts a
  // FailingServer there.
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, any, TRUE, nullptr);
  // The address passed to bind still says port 0; the port really chosen is known only from the
  // socket's local address.
  GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
  const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  // Dropping the last reference closes the socket, which lets a server bind the same port later.
  g_object_unref(socket);
  return port;
}

// One of failing_server.py's servers, its requests logged to a file of its own.
class FailingServer {
 public:
  // With port 0 the number to use is the one in process_.port, which is why Url() reads it from
  // there and not from this argument.
  FailingServer(const std::string& mode, int port = 0) {
    log_ = (std::filesystem::temp_directory_path() /
            ("tivora-failing-" + mode + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)))
               .string();
    // A file left under the same name would add its lines to what Requests() counts.
    std::filesystem::remove(log_);
    process_ = testing_support::StartServer({TIVORA_FAILING_SERVER, mode, std::to_string(port), log_},
                                            mode + " server");
  }
  // The server is stopped first, so that its log is not deleted while it still serves.
  ~FailingServer() {
    testing_support::StopServer(process_);
    std::filesystem::remove(log_);
  }
  std::string Url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(process_.port) + path;
  }
  // Requests seen, or only those whose request line begins so.
  int Requests(const std::string& start = "") const {
    // The log is read afresh on each call. If it does not exist yet, the loop ends at once and the
    // count is 0. rfind(start, 0) looks at position 0 only, so it is a prefix test: "GET /form"
    // counts a line such as "GET /form HTTP/1.1", and an empty start counts every line.
    std::ifstream in(log_);
    int lines = 0;
    for (std::string line; std::getline(in, line);) lines += line.rfind(start, 0) == 0;
    return lines;
  }

 private:
  // Shared by all instances, so two servers of the same mode in one process, such as page and
  // later in the hidden window test, write to different logs.
  static inline int count_ = 0;
  std::string log_;
  testing_support::ServerProcess process_;
};

// Each test calls Start() before it touches form, key or home_title; until then both pointers are
// null. Failures are recognised by title, since the failure page carries its heading as its title,
// and servers' logs tell how many loads really went out.
class UnreachableTest : public GuiTest {
 protected:
  // The window on the portal's home page, its view waiting `answer_wait` for an answer and counting
  // the waits between its tries in `retry_unit`.
  void Start(std::chrono::milliseconds answer_wait = 30s, std::chrono::milliseconds retry_unit = 1s) {
    auto services = Services(portal.Url("/"));
    services.browser =
        browser::CreateWebKitBrowser({}, {.answer_wait = answer_wait, .retry_unit = retry_unit});
    // The raw pointer is taken before the move, which leaves the local unique_ptr null. The test
    // presses the key through it but does not own it.
    auto hotkey = std::make_unique<FakeHotKey>();
    key = hotkey.get();
    services.hotkey = std::move(hotkey);
    form = MakeForm(std::move(services));
    form->show();
    // The title is awaited too, because home_title is what later tells that the view is back on
    // this page. An ASSERT leaves only the function it stands in, so callers wrap Start() in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    ASSERT_TRUE(RunUntil([&] {
      return form->WebBrowser1.CurrentUrl() == portal.Url("/") && !form->WebBrowser1.IsLoading() &&
             !Title().empty();
    }));
    home_title = Title();
  }

  WebKitWebView* View() { return WEBKIT_WEB_VIEW(form->WebBrowser1.widget().gobj()); }
  std::string Title() {
    // WebKit returns null while the page has no title, and a std::string must not be built from
    // null.
    const char* title = webkit_web_view_get_title(View());
    return title ? title : "";
  }
  // Both conditions are needed: a title alone could be seen while the load is still running.
  bool Shows(const std::string& title) { return !form->WebBrowser1.IsLoading() && Title() == title; }

  // Runs a script in the page and waits for its text.
  std::string Evaluate(const std::string& script) {
    return testing_support::RunScript(form->WebBrowser1.widget(), script);
  }
  std::string PageText() { return Evaluate("document.body ? document.body.innerText : ''"); }

  // Waits for the failure page with that heading for that address, and checks what it says.
  void ExpectFailurePage(const std::string& heading, const std::string& url, bool tries = true) {
    // 40 s outlasts the longest answer_wait the tests use, 30 s.
    ASSERT_TRUE(RunUntil([&] { return Shows(heading); }, 40s))
        << Title() << " " << form->WebBrowser1.CurrentUrl();
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), url) << "the failed address stays for another try";
    const std::string text = PageText();
    EXPECT_NE(text.find(url), std::string::npos) << text;
    EXPECT_NE(text.find("刷新"), std::string::npos) << text;
    if (tries) {
      EXPECT_NE(text.find("秒后自动重试"), std::string::npos) << text;
    }
  }

  // Members are destroyed in reverse order, so the form goes before the portal server its home
  // page came from.
  PortalServer portal;
  std::unique_ptr<TForm1> form;
  FakeHotKey* key = nullptr;
  std::string home_title;
};

TEST_F(UnreachableTest, EachFailureShowsTheChinesePageNamingItsCause) {
  FailingServer hang("hang"), reset("reset");
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  // A desktop without a network says so for a name it cannot look up.
  const std::string unknown_name =
      g_network_monitor_get_network_available(monitor) ? "找不到网站地址" : "没有网络连接";
  const struct {
    const char* cause;
    std::string url;
    std::string heading;
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(FreePort()) + "/", "网站拒绝了连接"},
      {"unknown name", "http://portal.invalid/", unknown_name},
      {"no answer", hang.Url("/film"), "网站没有响应"},
      {"reset mid-body", reset.Url("/half"), "连接中断"},
  };
  // The automatic tries are kept out of the way here.
  ASSERT_NO_FATAL_FAILURE(Start(3s, 10min));
  // Each pass ends on the home page again, so every failure has the same page behind it in the
  // history. The 3 s given to Start() is what the "no answer" case has to sit through.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    form->WebBrowser1.Navigate(c.url);
    ASSERT_NO_FATAL_FAILURE(ExpectFailurePage(c.heading, c.url));
    // Back goes to the page before the failure, a page that had begun to come (reset) or not.
    ASSERT_TRUE(form->ToolButton2.get_sensitive());
    form->ToolButton2.clicked();
    ASSERT_TRUE(RunUntil([&] { return Shows(home_title); })) << Title();
  }
  // One request each shows that neither the failure page nor going back loaded the address again.
  EXPECT_EQ(hang.Requests(), 1);
  EXPECT_EQ(reset.Requests(), 1);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text;
}

TEST_F(UnreachableTest, TheServerStartedAfterwardsIsFoundByTheAutomaticTry) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const int port = FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  form->WebBrowser1.Navigate(url);
  ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站拒绝了连接", url));
  EXPECT_NE(PageText().find("将在 5 秒后自动重试"), std::string::npos) << PageText();
  // Started only now, so that the first load was refused. If the server is up too late for the try
  // at 5 s, the next comes at 5 + 10 = 15 s, well within the 60 s below.
  FailingServer page("page", port);
  // The first try comes 5 s after the failure, the second 10 s after the first.
  ASSERT_TRUE(RunUntil([&] { return Shows("back again"); }, 60s)) << Title();
  EXPECT_EQ(form->WebBrowser1.CurrentUrl(), url);
  // Tries made before the server listened were refused and never reached its log, so just the
  // successful one is counted.
  EXPECT_EQ(page.Requests(), 1);
  // A single step back must reach the home page, so the tries may not have added history entries
  // of their own.
  form->ToolButton2.clicked();
  ASSERT_TRUE(RunUntil([&] { return Shows(home_title); })) << "back goes to the page before";
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UnreachableTest, RefreshOnThePageTheToolbarOrF5LoadsTheFailedAddress) {
  // The first wait is 5 units, as the 5 s in the test above shows, so with a 10 min unit it lasts
  // 50 minutes. Any load seen here comes from the user's action.
  ASSERT_NO_FATAL_FAILURE(Start(30s, 10min));
  // The loop variable is a std::string and not a const char*, so that == below compares text and
  // not pointers.
  for (const std::string way : {"the page's button", "刷新", "F5"}) {
    SCOPED_TRACE(way);
    const int port = FreePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(port);
    form->WebBrowser1.Navigate(url);
    ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站拒绝了连接", url));
    FailingServer page("page", port);
    // Three routes to the same reload: a key press on the window, the toolbar button, and a click
    // made by script on the page's own element with the id refresh.
    if (way == "F5")
      testing_support::PressKey(*form, GDK_KEY_F5);
    else if (way == "刷新")
      form->ToolButton6.clicked();
    else
      Evaluate("document.getElementById('refresh').click(); ''");
    ASSERT_TRUE(RunUntil([&] { return Shows("back again"); })) << Title();
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), url);
    EXPECT_EQ(page.Requests(), 1);
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UnreachableTest, HistoryStaysAroundAFailure) {
  ASSERT_NO_FATAL_FAILURE(Start(30s, 10min));
  // No server is ever started on this port, so going forward to the address must fail in the same
  // way again.
  const std::string url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
  form->WebBrowser1.Navigate(url);
  ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站拒绝了连接", url));
  ASSERT_TRUE(form->ToolButton2.get_sensitive());
  form->ToolButton2.clicked();
  ASSERT_TRUE(RunUntil([&] { return Shows(home_title); })) << Title();
  EXPECT_EQ(form->WebBrowser1.CurrentUrl(), portal.Url("/"));
  // The forward button may become usable a little after the page shows, so this is waited for and
  // not checked once.
  ASSERT_TRUE(RunUntil([&] { return form->ToolButton3.get_sensitive(); }));
  form->ToolButton3.clicked();
  ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站拒绝了连接", url));
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UnreachableTest, NoTryWhileHiddenOrMinimisedAndOneAtOnceWhenShown) {
  ASSERT_NO_FATAL_FAILURE(Start(30s, 10min));
  const int port = FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  form->WebBrowser1.Navigate(url);
  ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站拒绝了连接", url));
  FailingServer page("page", port);
  GNetworkMonitor* monitor = g_network_monitor_get_default();

  // The desktop's word that the network is back does nothing while nobody can see the window.
  key->Press();
  ASSERT_FALSE(form->get_visible());
  // Emitted by hand on the process-wide default monitor, the signal reaches the viewer as a real
  // change would, without touching the machine's network.
  g_signal_emit_by_name(monitor, "network-changed", TRUE);
  // The server is already listening, so a forbidden try would succeed and be logged within this
  // time. The main loop has to run meanwhile, or nothing could happen at all.
  RunFor(1500ms);
  EXPECT_EQ(page.Requests(), 0);
  key->Press();
  ASSERT_TRUE(RunUntil([&] { return Shows("back again"); })) << "shown again, it tries at once";
  EXPECT_EQ(page.Requests(), 1);

  // Minimised likewise; the network's return tries at once while shown.
  const int gone = FreePort();
  const std::string failing = "http://127.0.0.1:" + std::to_string(gone) + "/";
  form->WebBrowser1.Navigate(failing);
  ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站拒绝了连接", failing));
  FailingServer later("page", gone);
  form->iconify();
  // Minimising is asynchronous. Sent before the state has changed, the signal would meet a visible
  // window and rightly cause a try.
  ASSERT_TRUE(RunUntil([&] { return form->get_window()->get_state() & Gdk::WINDOW_STATE_ICONIFIED; }));
  g_signal_emit_by_name(monitor, "network-changed", TRUE);
  RunFor(1500ms);
  EXPECT_EQ(later.Requests(), 0);
  form->deiconify();
  ASSERT_TRUE(RunUntil([&] { return Shows("back again"); })) << "restored, it tries at once";
  EXPECT_EQ(later.Requests(), 1);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UnreachableTest, TheNetworksReturnTriesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(30s, 10min));
  const int port = FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  form->WebBrowser1.Navigate(url);
  ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站拒绝了连接", url));
  FailingServer page("page", port);
  // With the timer 50 minutes away, only this signal can bring the page up within the wait.
  g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
  ASSERT_TRUE(RunUntil([&] { return Shows("back again"); }));
  EXPECT_EQ(page.Requests(), 1);
}

TEST_F(UnreachableTest, AnErrorStatusShowsTheServersPageOrSaysSoWhenItSentNone) {
  FailingServer status("status");
  ASSERT_NO_FATAL_FAILURE(Start(30s, 10min));
  // This answer has a body, so the server's own page and title appear in place of the viewer's.
  form->WebBrowser1.Navigate(status.Url("/503"));
  ASSERT_TRUE(RunUntil([&] { return Shows("server says 503"); })) << Title();
  EXPECT_NE(PageText().find("maintenance"), std::string::npos);

  form->WebBrowser1.Navigate(status.Url("/502"));
  ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站服务器出错", status.Url("/502")));
  EXPECT_NE(PageText().find("502"), std::string::npos);
  // The step back lands on the 503 page, so a server's error page counts as an ordinary history
  // entry.
  form->ToolButton2.clicked();
  ASSERT_TRUE(RunUntil([&] { return Shows("server says 503"); }))
      << "back goes to the page before: " << Title() << " " << form->WebBrowser1.CurrentUrl() << " "
      << status.Requests();
  EXPECT_TRUE(dialogs.shown.empty());
}

// Trying a form's address again loads it (WebKit's rule for a page it could not show): the form's
// data is not sent a second time.
TEST_F(UnreachableTest, AFailedFormIsNotSentAgain) {
  ASSERT_NO_FATAL_FAILURE(Start(30s, 10min));
  for (const std::string way : {"the network back", "刷新"}) {
    SCOPED_TRACE(way);
    const int port = FreePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/form";
    // The page submits its form as soon as it is parsed, which makes the failing main-frame load a
    // POST.
    const std::string html = "<!DOCTYPE html><title>form</title><form method=post action=\"" + url +
                             "\"><input name=a value=1></form><script>document.forms[0].submit()</script>";
    webkit_web_view_load_html(View(), html.c_str(), portal.Url("/form-page").c_str());
    ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站拒绝了连接", url));
    FailingServer page("page", port);
    if (way == "刷新")
      form->ToolButton6.clicked();
    else
      g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
    ASSERT_TRUE(RunUntil([&] { return Shows("back again"); })) << Title();
    // The first POST was refused before this server existed, so its log holds the second try
    // alone: no POST, and one GET for the form's address.
    EXPECT_EQ(page.Requests("POST "), 0);
    EXPECT_EQ(page.Requests("GET /form"), 1);
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UnreachableTest, StoppingATryKeepsThePageAndEndsTheTries) {
  FailingServer hang("hang");
  // The short wait brings the failure page after 2 s, but it also limits the try below, which has
  // to be stopped before it times out by itself.
  ASSERT_NO_FATAL_FAILURE(Start(2s, 10min));
  const std::string url = hang.Url("/slow");
  form->WebBrowser1.Navigate(url);
  ASSERT_NO_FATAL_FAILURE(ExpectFailurePage("网站没有响应", url));
  form->ToolButton6.clicked();
  // The first load and the refresh make 2. Waiting for the second to reach the server makes sure
  // that the stop button meets a load in progress.
  ASSERT_TRUE(RunUntil([&] { return hang.Requests() == 2; }));
  form->ToolButton5.clicked();
  ASSERT_TRUE(RunUntil([&] { return PageText().find("已停止自动重试") != std::string::npos; })) << PageText();
  EXPECT_TRUE(Shows("网站没有响应"));
  // In the tests above this signal sets off a try at once; here the count has to stay at 2.
  g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
  RunFor(1s);
  EXPECT_EQ(hang.Requests(), 2) << "no try after the user stopped one";
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UnreachableTest, AStoppedLoadOrAFailedPictureGetsNoPage) {
  FailingServer hang("hang");
  ASSERT_NO_FATAL_FAILURE(Start(30s, 10min));
  // With 30 s to wait for an answer, it is the stop button and not the time limit that ends this
  // load.
  form->WebBrowser1.Navigate(hang.Url("/slow"));
  ASSERT_TRUE(RunUntil([&] { return hang.Requests() == 1; }));
  form->ToolButton5.clicked();
  // Leaves time for a failure page to appear wrongly before the title is checked.
  RunFor(1s);
  EXPECT_TRUE(Shows(home_title)) << Title();

  // A picture that cannot be fetched is the page's own business.
  const std::string picture = "http://127.0.0.1:" + std::to_string(FreePort()) + "/a.png";
  const std::string html = "<!DOCTYPE html><title>with picture</title><img src=\"" + picture + "\">";
  webkit_web_view_load_html(View(), html.c_str(), portal.Url("/picture").c_str());
  ASSERT_TRUE(RunUntil([&] { return Shows("with picture"); }));
  // The title may be there before the picture's failure is known, so the page is checked again a
  // second later.
  RunFor(1s);
  EXPECT_TRUE(Shows("with picture")) << Title();
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
