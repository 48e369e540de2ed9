// The program's life as the application layer runs it: the end of the main loop, the real
// message boxes once the orderly end has begun, and a start that cannot build its windows.
#include "app/application.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/dialog.h>
#include <gtkmm/main.h>

#include <stdexcept>

#include "app/dialogs.h"
#include "gui_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeDialogs;

// The program's message boxes that are on the screen.
int MappedBoxes() {
  int boxes = 0;
  for (Gtk::Window* window : Gtk::Window::list_toplevels())
    if (window->get_name() == "MessageBox" && window->get_mapped()) ++boxes;
  return boxes;
}

TEST(Application, RunEndsWithZeroOnTerminateAndWithOneWhenTheStartFails) {
  struct Case {
    const char* name;
    bool start_fails;
    int exit_code;
    std::vector<std::string> reported;
  } cases[] = {
      {"the windows are built", false, 0, {}},
      // A process with no window would never end: nothing is left to close.
      {"the main window cannot be built", true, 1, {"窗口无法创建."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialogs dialogs;
    app::Application application(dialogs);
    // A hang guard: a run that does not end by itself is ended, and fails the case.
    bool guard_fired = false;
    auto guard = Glib::signal_timeout().connect_seconds(
        [&] {
          guard_fired = true;
          application.Terminate();
          return false;
        },
        20);
    const int code = application.Run([&] {
      if (c.start_fails) throw std::runtime_error("窗口无法创建");
      Glib::signal_idle().connect_once([&] { application.Terminate(); });
    });
    guard.disconnect();
    EXPECT_FALSE(guard_fired);
    EXPECT_EQ(code, c.exit_code);
    std::vector<std::string> reported;
    for (const auto& shown : dialogs.shown) reported.push_back(shown.kind + ":" + shown.text);
    std::vector<std::string> expected;
    for (const auto& text : c.reported) expected.push_back("error:" + text);
    EXPECT_EQ(reported, expected);
    // Whatever the boxes are made of, the end closes them.
    EXPECT_EQ(dialogs.closed_all, 1);
  }
}

TEST(GtkDialogs, OnceClosedNoBoxWaitsForAUser) {
  int argc = 0;
  char** argv = nullptr;
  static Gtk::Main kit(argc, argv);
  app::GtkDialogs boxes;

  // The end begins while the close question is open: it is answered No.
  int polls = 0;
  bool seen_open = false;
  auto closer = Glib::signal_timeout().connect(
      [&] {
        if (MappedBoxes() > 0) seen_open = true;
        if (seen_open || ++polls > 400) {
          boxes.CloseAll();
          return false;
        }
        return true;
      },
      50);
  EXPECT_FALSE(boxes.AskYesNo(nullptr, "确认要退出程序吗？", "系统提示", app::DialogIcon::Question));
  closer.disconnect();
  EXPECT_TRUE(seen_open);

  // Every box asked for afterwards returns at once, unseen. A box that did open would be
  // answered by this guard, and counted.
  int opened_later = 0;
  auto guard = Glib::signal_timeout().connect(
      [&] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
          auto* dialog = dynamic_cast<Gtk::Dialog*>(window);
          if (dialog && dialog->get_name() == "MessageBox" && dialog->get_mapped()) {
            ++opened_later;
            dialog->response(Gtk::RESPONSE_OK);
          }
        }
        return true;
      },
      50);
  EXPECT_FALSE(boxes.AskYesNo(nullptr, "确定要升级吗？", "提示", app::DialogIcon::None));
  boxes.Notice("网络连接失败！");
  boxes.ReportError("出错了.");
  testing_support::RunFor(300ms);
  guard.disconnect();
  EXPECT_EQ(opened_later, 0);
}

}  // namespace
