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

  std::deque<bool> answers;  // next answers to questions; Yes when empty
  std::vector<Shown> shown;
  std::function<void()> while_shown;  // runs inside each box, as a modal loop would run timers
};

// A portal server on 127.0.0.1, serving the built demo portal (or another folder).
class PortalServer {
 public:
  explicit PortalServer(const std::string& root = TIVORA_PORTAL_ROOT);
  ~PortalServer();
  PortalServer(const PortalServer&) = delete;
  PortalServer& operator=(const PortalServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  // Request lines seen so far ("GET /index.html").
  std::vector<std::string> Requests() const;

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string log_path_;
};

// A widget's allocation, comparable and printable in test messages.
struct Box {
  int x, y, width, height;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b);
Box BoxOf(const Gtk::Widget& widget);

// Runs the main loop until `done` holds or the time-out passes; returns whether it held.
bool RunUntil(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the main loop for a while, for things that should not happen.
void RunFor(std::chrono::milliseconds span);

// Puts a key press into the window's event queue, as if typed while it has the focus.
void PressKey(Gtk::Window& window, guint keyval, GdkModifierType state = GdkModifierType(0));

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

}  // namespace testing_support
