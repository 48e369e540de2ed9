// The keyboard belongs to the page: keys typed into the viewer reach the page (a film's Space, F,
// arrows) after the window is shown and after everything that takes the user elsewhere for a moment,
// and no toolbar button ever takes the focus from it. Real window, real web view, keys typed through
// the X server under a window manager.
#include <atk/atk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_fixture.h"
// Xlib last: its macros clash with the C++ headers above.
#include <gdk/gdkx.h>

namespace {

using testing_support::FakeHotKey;
using testing_support::GuiTest;
using testing_support::IsFullScreen;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;
using testing_support::Xdotool;
using namespace std::chrono_literals;

class PageKeysTest : public GuiTest {
 protected:
  // The viewer with keys.html as its home page, shown, loaded and active.
  void SetUp() override {
    GuiTest::SetUp();
    auto services = Services(server.Url("/keys.html"));
    auto hotkey = std::make_unique<FakeHotKey>();
    key = hotkey.get();
    services.hotkey = std::move(hotkey);
    form = MakeForm(std::move(services));
    form->show();
    ASSERT_TRUE(RunUntil([&] { return Loads() == 1 && Loaded(); }));
    ASSERT_TRUE(RunUntil([&] { return form->is_active(); })) << "the window manager activates a new window";
  }

  // A web view that has been full screen is kept until the process ends, as in watching_test.
  void TearDown() override {
    if (form) {
      form->hide();
      static std::vector<std::unique_ptr<TForm1>> kept;
      kept.push_back(std::move(form));
    }
    GuiTest::TearDown();
  }

  int Count(const std::string& line) {
    const auto lines = server.Requests();
    return int(std::count(lines.begin(), lines.end(), line));
  }
  int Loads() { return Count("GET /keys.html"); }
  bool Loaded() {
    return !form->WebBrowser1.IsLoading() && form->WebBrowser1.CurrentUrl() == server.Url("/keys.html");
  }

  // Types a key through the X server into the active window; true when the page told of it.
  bool PageGets(const std::string& xdotool_key, const std::string& code) {
    const int before = Count("GET /beacon/key/" + code);
    if (Xdotool("key " + xdotool_key) != 0) return false;
    return RunUntil([&] { return Count("GET /beacon/key/" + code) == before + 1; }, 10s);
  }

  bool Activate() {
    return Xdotool("windowactivate --sync " + std::to_string(GDK_WINDOW_XID(form->get_window()->gobj()))) ==
               0 &&
           RunUntil([&] { return form->is_active(); });
  }

  void ClickAt(Gtk::Widget& widget) {
    int x = 0, y = 0;
    widget.translate_coordinates(*form, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2,
                                 x, y);
    int origin_x = 0, origin_y = 0;
    form->get_window()->get_origin(origin_x, origin_y);
    ASSERT_EQ(Xdotool("mousemove " + std::to_string(origin_x + x) + " " + std::to_string(origin_y + y) +
                      " click 1"),
              0);
  }

  PortalServer server{TIVORA_WATCH_PAGES};
  std::unique_ptr<TForm1> form;
  FakeHotKey* key = nullptr;
};

TEST_F(PageKeysTest, ToolbarButtonsTakeNoFocusYetKeepTheirNamesAndActions) {
  int buttons = 0;
  for (const TForm1::ComponentEntry& entry : form->Description()) {
    auto* button = dynamic_cast<Gtk::Button*>(entry.widget);
    if (!button || entry.toolbar_width == 0) continue;
    SCOPED_TRACE(entry.name);
    ++buttons;
    EXPECT_FALSE(button->get_can_focus());
    EXPECT_FALSE(button->get_focus_on_click());
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(button->gobj()));
    ASSERT_NE(accessible, nullptr);
    EXPECT_STREQ(atk_object_get_name(accessible), entry.caption);
    ASSERT_TRUE(ATK_IS_ACTION(accessible));
    ASSERT_GE(atk_action_get_n_actions(ATK_ACTION(accessible)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(accessible), 0), "click");
  }
  EXPECT_EQ(buttons, 8);

  // A screen reader's press is a press: "刷新" loads the page again, and the keys stay with the page.
  const int loads = Loads();
  ASSERT_TRUE(
      atk_action_do_action(ATK_ACTION(gtk_widget_get_accessible(GTK_WIDGET(form->ToolButton6.gobj()))), 0));
  ASSERT_TRUE(RunUntil([&] { return Loads() == loads + 1 && Loaded(); }));
  EXPECT_TRUE(form->WebBrowser1.widget().has_focus());
}

TEST_F(PageKeysTest, KeysReachThePageOnceShownAndAfterEveryWayBack) {
  Gtk::Widget& page = form->WebBrowser1.widget();
  // Each case first takes the focus from the page, as nothing in the window holds it, then does
  // what must give the keyboard back to the page.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"the window shown", [] {}},
      {"the boss key, out and back",
       [&] {
         form->unset_focus();
         key->Press();
         ASSERT_TRUE(RunUntil([&] { return !form->get_mapped(); }));
         key->Press();
         ASSERT_TRUE(RunUntil([&] { return form->get_mapped() && form->is_active(); }));
       }},
      {"full screen, left with Esc",
       [&] {
         ClickAt(page);
         ASSERT_TRUE(RunUntil([&] { return form->InFullScreen() && IsFullScreen(*form); }));
         form->unset_focus();
         ASSERT_EQ(Xdotool("key Escape"), 0);
         ASSERT_TRUE(RunUntil([&] { return !form->InFullScreen() && !IsFullScreen(*form); }));
       }},
      {"刷新 clicked with the mouse",
       [&] {
         form->unset_focus();
         const int loads = Loads();
         ClickAt(form->ToolButton6);
         ASSERT_TRUE(RunUntil([&] { return Loads() == loads + 1 && Loaded(); }));
       }},
      {"显示按钮 chosen from the menu with the keyboard (F10)",
       [&] {
         form->unset_focus();
         ASSERT_EQ(Xdotool("key F10"), 0);
         ASSERT_TRUE(RunUntil([&] { return form->N3.get_mapped(); })) << "F10 opens the menu";
         // Along the menu bar to "显示", down past "老板键" to "显示按钮".
         ASSERT_EQ(Xdotool("key Right"), 0);
         ASSERT_TRUE(RunUntil([&] { return form->N14.get_mapped(); }));
         ASSERT_EQ(Xdotool("key Down Down Return"), 0);
         ASSERT_TRUE(RunUntil([&] { return !form->ToolBar1.get_visible() && !form->N14.get_mapped(); }));
         form->unset_focus();
         ASSERT_EQ(Xdotool("key ctrl+F3"), 0);
         ASSERT_TRUE(RunUntil([&] { return form->ToolBar1.get_visible(); }));
       }},
  };
  for (const auto& [what, action] : cases) {
    SCOPED_TRACE(what);
    ASSERT_NO_FATAL_FAILURE(action());
    RunFor(200ms);
    ASSERT_TRUE(Activate());
    EXPECT_TRUE(RunUntil([&] { return page.has_focus(); }, 5s)) << "the page has the keyboard";
    const int loads = Loads();
    EXPECT_TRUE(PageGets("space", "Space")) << "Space reached the page";
    EXPECT_TRUE(PageGets("f", "KeyF"));
    EXPECT_TRUE(PageGets("Right", "ArrowRight"));
    RunFor(300ms);
    EXPECT_EQ(Loads(), loads) << "no key pressed 主页 or 刷新";
    EXPECT_EQ(form->WebBrowser1.CurrentUrl(), server.Url("/keys.html"));
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
