#include <gtest/gtest.h>
#include <gtkmm/fixed.h>

#include "Unit3.h"
#include "gui_fixture.h"

// From gdk/gdkx.h, whose Xlib macros clash with the C++ headers.
extern "C" {
void gdk_x11_window_set_user_time(GdkWindow* window, guint32 timestamp);
guint32 gdk_x11_get_server_time(GdkWindow* window);
}

namespace {

using namespace std::chrono_literals;
using testing_support::GuiTest;
using testing_support::PressKey;
using testing_support::RunFor;
using testing_support::RunUntil;

GdkRectangle Frame(Gtk::Window& window) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(window.get_window()->gobj(), &frame);
  return frame;
}

// Where the window manager stacks a window: its index in the stacking order, bottom first.
int StackIndex(Gtk::Window& window) {
  GList* stack = gdk_screen_get_window_stack(gdk_screen_get_default());
  int index = -1, i = 0;
  for (GList* item = stack; item; item = item->next, ++i) {
    if (GDK_WINDOW(item->data) == window.get_window()->gobj()) index = i;
    g_object_unref(item->data);
  }
  g_list_free(stack);
  return index;
}

// What a click in the window does for the window manager's focus rules: the program's last user
// time becomes now, so the window it presents next may take the focus.
void UserActsIn(Gtk::Window& window) {
  GdkWindow* gdk_window = window.get_window()->gobj();
  gdk_x11_window_set_user_time(gdk_window, gdk_x11_get_server_time(gdk_window));
}

class AboutTest : public GuiTest {
 protected:
  void Menu() {
    UserActsIn(*form);
    form->N12.activate();
  }

  void SetUp() override {
    GuiTest::SetUp();
    form = MakeForm(Services("about:blank"));
    about = std::make_unique<TForm3>("http://www.maker.example", "help@maker.example");
    form->show();
    ASSERT_TRUE(RunUntil([&] { return form->is_active(); }));
  }
  void TearDown() override {
    about.reset();
    form.reset();
    GuiTest::TearDown();
  }

  // What the X server has done, not only what the toolkit asked: a dialog hidden and shown again at
  // once is otherwise looked at while the window manager is still taking it back, and the toolkit
  // still calls it active from before.
  bool Withdrawn() {
    const auto window = about->get_window();
    return !window || (window->get_state() & Gdk::WINDOW_STATE_WITHDRAWN);
  }
  bool Shown() { return about->get_visible() && about->get_mapped() && !Withdrawn(); }
  bool ShownAndActive() { return Shown() && about->is_active(); }
  bool Hidden() { return !about->get_visible() && Withdrawn(); }
  // Shows the dialog through the menu and waits until it has the focus.
  void Open() {
    Menu();
    ASSERT_TRUE(RunUntil([&] { return ShownAndActive() && about->Button1.has_focus(); }))
        << "shown " << Shown() << " active " << about->is_active() << " focus " << about->Button1.has_focus();
  }

  // Whether `holds` comes true and stays so for half a second. A window manager takes a dialog back
  // in steps (out of its old frame, into a new one at the screen's corner, then to its place), and a
  // look in between sees the right place for a moment before the corner.
  static bool Settles(const std::function<bool()>& holds) {
    return RunUntil(
        [&] {
          for (int i = 0; i < 10; ++i) {
            if (!holds()) return false;
            RunFor(50ms);
          }
          return holds();
        },
        20s);
  }

  std::unique_ptr<TForm1> form;
  std::unique_ptr<TForm3> about;
};

TEST_F(AboutTest, ShowsTheProductTheSiteAndTheAddressAsPlainText) {
  EXPECT_EQ(Form3, about.get());
  EXPECT_EQ(about->get_name(), "Form3");
  EXPECT_EQ(about->get_title(), "关于软件");
  EXPECT_TRUE(about->get_resizable());
  EXPECT_TRUE(about->get_skip_taskbar_hint());
  EXPECT_EQ(about->get_transient_for(), nullptr);
  EXPECT_EQ(about->get_type_hint(), Gdk::WINDOW_TYPE_HINT_DIALOG);

  struct Case {
    Gtk::Widget& widget;
    const char* name;
    const char* text;
    int x, y;
  } cases[] = {
      {about->Label1, "Label1", "Tivora-万能电影电视软件", 48, 24},
      {about->Label4, "Label4", "http://www.maker.example  ", 80, 64},
      {about->Label2, "Label2", "Email:help@maker.example", 80, 88},
      {about->Button1, "Button1", "确定", 112, 120},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.widget.get_name(), c.name);
    if (auto* label = dynamic_cast<Gtk::Label*>(&c.widget)) {
      EXPECT_EQ(label->get_text(), c.text);
      EXPECT_FALSE(label->get_selectable());
      EXPECT_FALSE(label->get_use_markup());
      EXPECT_FALSE(label->get_can_focus());
    } else {
      EXPECT_EQ(about->Button1.get_label(), c.text);
      EXPECT_TRUE(c.widget.get_can_focus());
    }
    const auto place = c.widget.get_allocation();
    EXPECT_EQ(place.get_x(), c.x);
    EXPECT_EQ(place.get_y(), c.y);
  }
  EXPECT_EQ(about->Button1.get_allocated_width(), 75);
  EXPECT_EQ(about->Button1.get_allocated_height(), 25);
  EXPECT_FALSE(about->Button1.has_default());

  // The title in bold at 19 pixels.
  PangoLayout* layout = about->Label1.get_layout()->gobj();
  const PangoFontDescription* font = pango_layout_get_font_description(layout);
  PangoAttrList* attributes = pango_layout_get_attributes(layout);
  ASSERT_NE(attributes, nullptr);
  PangoAttrIterator* iterator = pango_attr_list_get_iterator(attributes);
  PangoFontDescription* title = font ? pango_font_description_copy(font) : pango_font_description_new();
  pango_attr_iterator_get_font(iterator, title, nullptr, nullptr);
  EXPECT_EQ(pango_font_description_get_weight(title), PANGO_WEIGHT_BOLD);
  EXPECT_TRUE(pango_font_description_get_size_is_absolute(title));
  EXPECT_EQ(pango_font_description_get_size(title), 19 * PANGO_SCALE);
  EXPECT_STREQ(pango_font_description_get_family(title), "宋体");
  pango_font_description_free(title);
  pango_attr_iterator_destroy(iterator);
}

TEST_F(AboutTest, OpensAtItsPlaceWithItsOuterSize) {
  Open();
  // The window manager's frame is part of the designed size.
  ASSERT_TRUE(RunUntil(
      [&] {
        const auto frame = Frame(*about);
        return frame.x == 450 && frame.y == 368 && frame.width == 300 && frame.height == 190;
      },
      20s))
      << Frame(*about).x << "," << Frame(*about).y << " " << Frame(*about).width << "x"
      << Frame(*about).height;
}

TEST_F(AboutTest, StatesOfTheDialog) {
  EXPECT_TRUE(Hidden()) << "created hidden";

  struct Step {
    const char* what;
    std::function<void()> act;
    bool shown;
  } steps[] = {
      {"menu", [&] { Menu(); }, true},
      {"menu again", [&] { Menu(); }, true},
      {"确定", [&] { about->Button1.clicked(); }, false},
      {"menu", [&] { Menu(); }, true},
      {"close box / Alt+F4", [&] { about->close(); }, false},  // the delete event a window manager sends
      {"menu", [&] { Menu(); }, true},
      {"Esc", [&] { PressKey(*about, GDK_KEY_Escape); }, true},
      {"Shift+Enter", [&] { PressKey(*about, GDK_KEY_Return, GDK_SHIFT_MASK); }, true},
      {"Enter", [&] { PressKey(*about, GDK_KEY_Return); }, false},
      {"menu", [&] { Menu(); }, true},
      {"Space", [&] { PressKey(*about, GDK_KEY_space); }, false},
      {"menu", [&] { Menu(); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    if (step.shown) {
      ASSERT_TRUE(RunUntil([&] { return ShownAndActive() && about->Button1.has_focus(); }));
      RunFor(200ms);
      EXPECT_TRUE(Shown());
    } else {
      ASSERT_TRUE(RunUntil([&] { return Hidden(); }));
    }
    EXPECT_EQ(terminate_calls, 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(form->get_visible());
  }

  // One dialog all along.
  int dialogs_named = 0;
  for (Gtk::Window* window : Gtk::Window::list_toplevels())
    if (window->get_name() == "Form3") ++dialogs_named;
  EXPECT_EQ(dialogs_named, 1);
}

TEST_F(AboutTest, TheMainWindowCanComeInFrontAndTheMenuBringsTheDialogBack) {
  Open();
  UserActsIn(*form);
  form->present();
  ASSERT_TRUE(RunUntil([&] { return form->is_active() && StackIndex(*form) > StackIndex(*about); }))
      << "the dialog is kept above the main window";
  Menu();
  ASSERT_TRUE(RunUntil([&] { return about->is_active() && StackIndex(*about) > StackIndex(*form); }));
}

TEST_F(AboutTest, KeepsThePlaceAndSizeTheUserGaveIt) {
  Open();
  ASSERT_TRUE(RunUntil([&] { return Frame(*about).x == 450; }, 20s));
  about->move(120, 140);
  about->resize(360, 250);
  ASSERT_TRUE(RunUntil([&] {
    int x, y, w, h;
    about->get_position(x, y);
    about->get_size(w, h);
    return x == 120 && y == 140 && w == 360 && h == 250;
  }));
  const std::function<void()> hides[] = {[&] { about->Button1.clicked(); }, [&] { about->close(); }};
  for (const auto& hide : hides) {
    hide();
    ASSERT_TRUE(RunUntil([&] { return Hidden(); }));
    Open();
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(Settles([&] {
      about->get_position(x, y);
      about->get_size(w, h);
      return x == 120 && y == 140 && w == 360 && h == 250 && Frame(*about).x == 120;
    })) << x
        << "," << y << " " << w << "x" << h;
  }
}

TEST_F(AboutTest, ClosingTheMainWindowWhileItIsOpenEndsAfterTheQuestion) {
  Open();
  dialogs.answers = {true};
  form->close();
  ASSERT_TRUE(RunUntil([&] { return terminate_calls == 1; }));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "确认要退出程序吗？");
}

}  // namespace
