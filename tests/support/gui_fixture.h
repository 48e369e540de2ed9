#pragma once

#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Unit1.h"
#include "app/dialogs.h"

namespace testing_support {

// Dialogs with scripted answers; every box shown is recorded.
class FakeDialogs final : public app::Dialogs {
 public:
  struct Shown {
    std::string kind;  // "ask", "notice", "error"
    std::string text;
    std::string caption;
    app::DialogIcon icon = app::DialogIcon::None;
  };

  bool AskYesNo(Gtk::Window*, const Glib::ustring& text, const Glib::ustring& caption,
                app::DialogIcon icon) override;
  void Notice(const Glib::ustring& text) override;
  void ReportError(const Glib::ustring& text) override;
  void CloseAll() override { ++closed_all; }

  int closed_all = 0;        // times the orderly end closed every box
  std::deque<bool> answers;  // next answers to questions; Yes when empty
  std::vector<Shown> shown;
  std::function<void()> while_shown;  // runs inside each box, as a modal loop would run timers
};

// A server run as `python3 arguments...` that prints the port it took on 127.0.0.1 first.
struct ServerProcess {
  int pid = -1;
  int port = 0;
};
// Starts the server and waits for its port; throws, naming it as `what`, when it prints none.
ServerProcess StartServer(const std::vector<std::string>& arguments, const std::string& what);
// Ends a server from StartServer and collects it.
void StopServer(const ServerProcess& server);

// A portal server on 127.0.0.1, serving the built demo portal (or another folder).
class PortalServer {
 public:
  explicit PortalServer(const std::string& root = TIVORA_PORTAL_ROOT);
  ~PortalServer();
  PortalServer(const PortalServer&) = delete;
  PortalServer& operator=(const PortalServer&) = delete;

  int port() const { return process_.port; }
  std::string Url(const std::string& path = "/") const;
  // Request lines seen so far ("GET /index.html").
  std::vector<std::string> Requests() const;

 private:
  ServerProcess process_;
  std::string log_path_;
};

// A launcher that records what it was asked to open; documents are marked "document:".
class RecordingLauncher final : public platform::Launcher {
 public:
  explicit RecordingLauncher(std::vector<std::string>& opened) : opened_(opened) {}
  void Open(const std::string& target) override { opened_.push_back(target); }
  void OpenDocument(const std::string& target) override { opened_.push_back("document:" + target); }

 private:
  std::vector<std::string>& opened_;
};

// A widget's allocation, comparable and printable in test messages.
struct Box {
  int x, y, width, height;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b);
Box BoxOf(const Gtk::Widget& widget);

// What the screen shows in a rectangle of root-window coordinates, as a person looking at it would
// judge a film: how bright it is on average (0 to 255), and which share of its pixels changed over
// `apart` (the main loop runs meanwhile, so the view in this process keeps painting).
struct ScreenLook {
  double brightness = 0;
  double changed = 0;
};
std::ostream& operator<<(std::ostream& out, const ScreenLook& look);
ScreenLook LookAt(const Box& region, std::chrono::milliseconds apart = std::chrono::seconds(1));
// A film is shown there: the picture is not black and it moves.
bool FilmShown(const ScreenLook& look);
// Waits (up to 15 s) until the film is shown in the region, then wants it still shown on two more
// looks: the last look, for the message.
bool StaysShown(const std::function<Box()>& region, ScreenLook& look);
// The whole screen, its middle (where a full-screen film is whatever its shape), and a widget's
// place on it.
Box ScreenBox();
Box MiddleOfScreen();
Box ScreenBoxOf(const Gtk::Widget& widget);

// Whether the window manager shows the window full screen.
bool IsFullScreen(const Gtk::Window& window);

// Runs the main loop until `done` holds or the time-out passes; returns whether it held.
bool RunUntil(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the main loop for a while, for things that should not happen.
void RunFor(std::chrono::milliseconds span);

// Puts a key press into the window's event queue, as if typed while it has the focus.
void PressKey(Gtk::Window& window, guint keyval, GdkModifierType state = GdkModifierType(0));

// The context menu a right click opened (a toplevel holding a mapped menu); null when none is shown.
GtkMenu* ShownMenu();
// The labels of a menu's shown items, separators left out.
std::vector<std::string> MenuLabels(GtkMenu* menu);
// Activates the item with that label, as a click would, and closes the menu; false when there is none.
bool ChooseInMenu(GtkMenu* menu, const std::string& label);

// The page's context menu opened by a right click on the screen; it stays open until an item is
// chosen or it is closed.
class ContextMenu {
 public:
  // Its labels; none, and a failure, when no menu came within 5 s.
  std::vector<std::string> Open(int x, int y);
  void Choose(const std::string& label);
  void Close();

 private:
  GtkMenu* menu_ = nullptr;
};

// Every GUI test: a toolkit, fake dialogs reporting exceptions, a helper to build the main window.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Services with a real web view and fake dialogs; no probe, launcher or hotkey.
  TForm1Services Services(const std::string& home_page_url);
  std::unique_ptr<TForm1> MakeForm(TForm1Services services);

  FakeDialogs dialogs;
  int terminate_calls = 0;

 private:
  sigc::connection error_report_;
};

// One window for a whole suite, as a user keeps one, with the web process extension and a loopback
// site; each case's page replaces the last. WebKitGTK 2.50 crashed now and then in a later view
// after one that had been full screen was destroyed, so the window is kept to the end.
class OneWindowTest : public GuiTest {
 protected:
  // From the suite's SetUpTestSuite.
  static void StartSite(const std::string& extensions, const std::string& site);
  static void TearDownTestSuite();

  TForm1& Form();
  // The page's answer to a script, as text; empty when it threw. Run as the user's own action.
  std::string Evaluate(const std::string& script);

  static PortalServer* server;
  static TForm1* form;
};

// A boss key that the test presses.
class FakeHotKey final : public platform::HotKey {
 public:
  static constexpr int kId = 7;
  int Register(std::uint32_t, std::uint32_t) override { return kId; }
  void Unregister(int) override {}
  void Press() {
    platform::TMessage message;
    message.Msg = platform::WM_HOTKEY;
    message.WParam = kId;
    message.LParam = platform::MakeHotKeyLParam(platform::MOD_CONTROL, platform::VK_F1);
    hotkey_.emit(message);
  }
};

// Runs xdotool with the given arguments on the test's display; its exit status.
int Xdotool(const std::string& arguments);
// Makes the window the active one through the window manager, as a click on it would, and waits
// until the toolkit knows.
bool Activate(Gtk::Window& window);

// A real click (button 1 left, 3 right) in the middle of a widget of the window, through the X
// server: the window is activated first. True when xdotool did both.
bool ClickMiddle(Gtk::Window& window, Gtk::Widget& widget, int button = 1);

}  // namespace testing_support
