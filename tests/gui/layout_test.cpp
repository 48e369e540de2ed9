/*
 * Measures the main window as GTK really lays it out: its place and client area, the toolbar's
 * rows, pictures, names, captions, menus, shortcuts and font. Most tests load the demo portal from
 * the fixture's server; those that measure positions first wait until the window has its stored
 * size, because allocations arrive through the main loop. A log writer installed once for the
 * suite counts GTK and GDK warnings, and the layout tests end by requiring a count of zero. The
 * expected numbers are pixels and depend on each other, so a changed button width also moves the
 * buttons after it and the point where the toolbar wraps.
 */
#include <gtest/gtest.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

#include "app/resources.h"
#include "gui_fixture.h"
#include "widgets/picture.h"

namespace {

using testing_support::GuiTest;
using testing_support::PortalServer;
using testing_support::RunFor;
using testing_support::RunUntil;

// Warnings of the toolkit (an allocation below a child's minimum, a child allocated without being
// measured, a gadget with negative content) are counted, and still printed.
int g_toolkit_warnings = 0;

// Receives GLib's structured log messages. It only counts and then passes the message on, so the
// output is the same as without it.
GLogWriterOutput CountToolkitWarnings(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                                      gpointer data) {
  if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
    // The level is a set of bits, so it is tested with a mask; plain messages and debug output are
    // not counted.
    for (gsize k = 0; k < n_fields; ++k) {
      // A length of -1 marks a field value that is a string ending in zero. Other fields may hold
      // raw bytes, which must not be read as a string.
      if (std::string(fields[k].key) != "GLIB_DOMAIN" || fields[k].length != -1) continue;
      const std::string domain = static_cast<const char*>(fields[k].value);
      if (domain == "Gtk" || domain == "Gdk") ++g_toolkit_warnings;
    }
  }
  return g_log_writer_default(level, fields, n_fields, data);
}

// Compares as bytes through std::string, which is sound for UTF-8: a whole character never matches
// in the middle of another.
bool Has(const Glib::ustring& text, const char* part) {
  return std::string(text).find(part) != std::string::npos;
}

// Position and size in pixels. The position is relative to the window passed to Place.
struct Box {
  int x, y, width, height;
};

// Where a widget lies in its window's client coordinates.
Box Place(Gtk::Widget& widget, Gtk::Window& window) {
  // Translates the widget's own top left corner. The widget must be realized and share the window
  // as its toplevel; otherwise GTK leaves no useful position here.
  int x = 0, y = 0;
  widget.translate_coordinates(window, 0, 0, x, y);
  return {x, y, widget.get_allocated_width(), widget.get_allocated_height()};
}

class LayoutTest : public GuiTest {
 protected:
  // GLib takes a log writer only once per process, so this belongs to the suite and not to SetUp.
  static void SetUpTestSuite() {
    GuiTest::SetUpTestSuite();
    g_log_set_writer_func(CountToolkitWarnings, nullptr, nullptr);
  }

  void SetUp() override {
    GuiTest::SetUp();
    // The counter is global and outlives a test, so each test starts it again from zero.
    g_toolkit_warnings = 0;
  }

  // The window on the demo portal, shown and laid out at its stored size.
  std::unique_ptr<TForm1> ShownForm() {
    auto form = MakeForm(Services(server.Url("/")));
    form->show();
    // Showing the window only queues the work. The wait ends when the browser is 761 wide and the
    // toolbar 26 high, that is, after the sizes have come down to the children. A timeout records
    // a failure but still returns the form, so the caller's own checks also run.
    EXPECT_TRUE(RunUntil([&] {
      return form->get_mapped() && form->WebBrowser1.widget().get_allocated_width() == 761 &&
             form->ToolBar1.get_allocated_height() == 26;
    }));
    return form;
  }

  // The toolbar lies right under the menu bar across the whole width, and the browser fills the
  // rest of the client area exactly.
  void ExpectClientArea(TForm1& form, int width, int toolbar_height) {
    // With the stored size, the 516 pixels below the menu bar split into 26 for the toolbar and
    // 490 for the browser. The sums are checked edge to edge, so a gap or an overlap of a single
    // pixel fails.
    const Box menu = Place(form.MainMenu1, form);
    const Box bar = Place(form.ToolBar1, form);
    const Box web = Place(form.WebBrowser1.widget(), form);
    const int client_height = form.get_allocated_height() - (menu.y + menu.height);
    EXPECT_EQ(bar.x, 0);
    EXPECT_EQ(bar.y, menu.y + menu.height);
    EXPECT_EQ(bar.width, width);
    EXPECT_EQ(bar.height, toolbar_height);
    EXPECT_EQ(web.x, 0);
    EXPECT_EQ(web.y, bar.y + toolbar_height);
    EXPECT_EQ(web.width, width);
    EXPECT_EQ(web.y + web.height, form.get_allocated_height());
    EXPECT_EQ(web.height, client_height - toolbar_height);
  }

  PortalServer server;
};

TEST_F(LayoutTest, OpensAtTheStoredPlaceWithTheStoredClientArea) {
  auto form = ShownForm();
  EXPECT_EQ(form->get_title(), "Tivora-万能电影电视软件");
  EXPECT_TRUE(form->get_resizable());
  EXPECT_EQ(form->get_type_hint(), Gdk::WINDOW_TYPE_HINT_NORMAL);

  // The window manager has placed the frame's outer corner at 204, 101: no centring.
  Gdk::Rectangle frame;
  // The window manager moves the window in its own time, so the extents are asked for again on
  // each turn. The last answer stays in frame for the failure message.
  ASSERT_TRUE(RunUntil(
      [&] {
        form->get_window()->get_frame_extents(frame);
        return frame.get_x() == 204 && frame.get_y() == 101;
      },
      std::chrono::seconds(10)))
      << frame.get_x() << "," << frame.get_y();
  const auto state = form->get_window()->get_state();
  EXPECT_FALSE(state &
               (Gdk::WINDOW_STATE_MAXIMIZED | Gdk::WINDOW_STATE_ICONIFIED | Gdk::WINDOW_STATE_FULLSCREEN));

  EXPECT_EQ(form->get_allocated_width(), 761);
  ExpectClientArea(*form, 761, 26);
  const Box menu = Place(form->MainMenu1, *form);
  // The stored client height leaves out the menu bar, whose own height depends on the font; so the
  // bar is subtracted rather than expected as a number.
  EXPECT_EQ(form->get_allocated_height() - (menu.y + menu.height), 516);
  EXPECT_EQ(g_toolkit_warnings, 0);
}

TEST_F(LayoutTest, ToolbarWrapsWhenNarrowedAndUnwrapsWhenWidened) {
  auto form = ShownForm();
  const int height = form->get_allocated_height();

  // Every item at its own width, 24 high, in one row two pixels under the edge line.
  struct Item {
    Gtk::Widget& widget;
    int width;
  };
  const std::vector<Item> items = {
      {form->ToolButton1, 61},  {form->ToolButton9, 8},   {form->ToolButton2, 55}, {form->ToolButton3, 55},
      {form->ToolButton10, 8},  {form->ToolButton5, 55},  {form->ToolButton6, 55}, {form->ToolButton11, 8},
      {form->ToolButton7, 109}, {form->ToolButton8, 111}, {form->ToolButton13, 8}, {form->ToolButton4, 1},
      {form->ToolButton12, 55},
  };
  // Running left edge of the next item. The widths add up to 589, which is the narrowest toolbar
  // that holds one row; ToolButton7, for example, must start at 61+8+55+55+8+55+55+8 = 305.
  int x = 0;
  for (const Item& item : items) {
    const Box box = Place(item.widget, *form);
    const Box bar = Place(form->ToolBar1, *form);
    EXPECT_EQ(box.x - bar.x, x) << item.widget.get_name();
    EXPECT_EQ(box.y - bar.y, 2) << item.widget.get_name();
    EXPECT_EQ(box.width, item.width) << item.widget.get_name();
    EXPECT_EQ(box.height, 24) << item.widget.get_name();
    x += item.width;
  }

  // Narrowed below 589: "在线升级     " to "关闭" move into a second row after an 8-pixel gap.
  form->resize(500, height);
  // At 500 pixels ToolButton7 would still fit, ending at 414, but ToolButton8 would end at 525.
  // The row breaks at the separator before both, not between them. Two rows take 2 + 24 + 8 + 24 =
  // 58 pixels. The browser's width is waited for as well, since the children are allocated after
  // the window.
  ASSERT_TRUE(RunUntil([&] {
    return form->get_allocated_width() == 500 && form->ToolBar1.get_allocated_height() == 58 &&
           form->WebBrowser1.widget().get_allocated_width() == 500;
  })) << form->get_allocated_width()
      << " " << form->ToolBar1.get_allocated_height();
  ExpectClientArea(*form, 500, 58);
  const auto& layout = form->ToolBar1.CurrentLayout();
  ASSERT_EQ(layout.rows.size(), 2u);
  // The index is that of the last item in the row, counted from zero and including separators.
  EXPECT_EQ(layout.rows[0].last, 7u);  // ToolButton11
  const Box bar = Place(form->ToolBar1, *form);
  const Box upgrade = Place(form->ToolButton7, *form);
  const Box close = Place(form->ToolButton12, *form);
  EXPECT_EQ(upgrade.x - bar.x, 0);
  EXPECT_EQ(upgrade.y - bar.y, 2 + 24 + 8);
  EXPECT_EQ(close.y - bar.y, 34);
  EXPECT_EQ(close.width, 55);
  EXPECT_FALSE(form->ToolButton11.get_child_visible());  // its width is the gap, not a groove

  // Widened again: one row.
  form->resize(761, height);
  // Height and width are both awaited: the toolbar must give back its 32 extra pixels and the
  // browser must take them.
  ASSERT_TRUE(RunUntil([&] {
    return form->get_allocated_width() == 761 && form->ToolBar1.get_allocated_height() == 26 &&
           form->WebBrowser1.widget().get_allocated_width() == 761;
  }));
  ExpectClientArea(*form, 761, 26);
  EXPECT_EQ(form->ToolBar1.CurrentLayout().rows.size(), 1u);
  EXPECT_TRUE(form->ToolButton11.get_child_visible());

  // Narrower still: more rows, and the browser still fills the rest.
  form->resize(250, height);
  // The exact height is left open here and only has to exceed that of two rows.
  ASSERT_TRUE(RunUntil(
      [&] { return form->get_allocated_width() == 250 && form->ToolBar1.get_allocated_height() > 58; }));
  // The condition above says nothing about the browser, so the loop runs a little longer to let
  // its allocation follow.
  RunFor(std::chrono::milliseconds(200));
  ExpectClientArea(*form, 250, form->ToolBar1.get_allocated_height());
  // What the toolbar was given must be what its own row calculation asked for.
  EXPECT_EQ(form->ToolBar1.get_allocated_height(), form->ToolBar1.CurrentLayout().height);

  // Covers the three resizes together; a warning in a state passed through on the way counts too.
  EXPECT_EQ(g_toolkit_warnings, 0);
}

TEST_F(LayoutTest, PicturesAndIcon) {
  const auto pictures = app::ToolbarPictures();
  ASSERT_EQ(pictures.size(), 9u);
  for (const auto& picture : pictures) {
    EXPECT_EQ(picture->get_width(), 16);
    EXPECT_EQ(picture->get_height(), 18);
    EXPECT_TRUE(picture->get_has_alpha());
  }
  const auto icon = app::ProgramIcon();
  EXPECT_EQ(icon->get_width(), 48);
  EXPECT_EQ(icon->get_height(), 48);
  // Four channels of 8 bits: colour with alpha.
  EXPECT_EQ(icon->get_n_channels() * icon->get_bits_per_sample(), 32);

  auto form = MakeForm(Services(server.Url("/")));
  ASSERT_TRUE(form->get_icon());
  EXPECT_EQ(form->get_icon()->get_width(), 48);
  EXPECT_FALSE(Gtk::Window::get_default_icon_list().empty());

  // Each button shows its picture to the left of its caption; picture 4 belongs to none.
  struct Use {
    Gtk::Button& button;
    int picture;
  } uses[] = {{form->ToolButton1, 0}, {form->ToolButton2, 1}, {form->ToolButton3, 2},
              {form->ToolButton5, 3}, {form->ToolButton6, 5}, {form->ToolButton7, 6},
              {form->ToolButton8, 7}, {form->ToolButton12, 8}};
  // ToolButton12 uses picture 8, the last of the nine; index 4 is skipped in the table.
  for (const Use& use : uses) {
    // The image must be the program's own StatePicture, because the checks below need both its
    // normal and its disabled picture.
    auto* picture = dynamic_cast<widgets::StatePicture*>(use.button.get_image());
    ASSERT_NE(picture, nullptr) << use.button.get_name();
    EXPECT_EQ(use.button.get_image_position(), Gtk::POS_LEFT);
    EXPECT_TRUE(use.button.get_always_show_image());
    // Same pixels as the picture of the list.
    const auto& mine = picture->normal();
    const auto& listed = pictures[use.picture];
    // Equal lengths are a precondition of the memcmp below, which would otherwise read past the
    // shorter buffer.
    ASSERT_EQ(mine->get_byte_length(), listed->get_byte_length());
    EXPECT_EQ(0, memcmp(mine->get_pixels(), listed->get_pixels(), mine->get_byte_length()))
        << use.button.get_name();
  }

  // "后退" starts disabled with its greyed picture; enabled, it shows the picture in colour.
  auto* back = dynamic_cast<widgets::StatePicture*>(form->ToolButton2.get_image());
  // ToolButton3 is the counterpart: it starts enabled, so the greyed state is not simply the
  // default of the toolbar.
  EXPECT_FALSE(form->ToolButton2.get_sensitive());
  EXPECT_TRUE(form->ToolButton3.get_sensitive());
  // Compares the pictures by identity, not by pixels: the widget must be showing the very object
  // it keeps for this state.
  EXPECT_EQ(back->get_pixbuf(), back->disabled());
  const guint8* grey = back->disabled()->get_pixels();
  bool all_grey = true;
  // Four bytes make a pixel, and the first three must be equal; pixel 5, for example, is bytes 20
  // to 22, with its alpha in byte 23. The loop runs through the rows without a gap: 16 pixels of 4
  // bytes fill 64 bytes, so no padding is expected at a row's end.
  for (int k = 0; k < back->disabled()->get_width() * back->disabled()->get_height(); ++k)
    all_grey = all_grey && grey[4 * k] == grey[4 * k + 1] && grey[4 * k + 1] == grey[4 * k + 2];
  EXPECT_TRUE(all_grey);
  // The picture must follow the button's sensitivity in both directions, with no other call in
  // between.
  form->ToolButton2.set_sensitive(true);
  EXPECT_EQ(back->get_pixbuf(), back->normal());
  form->ToolButton2.set_sensitive(false);
  EXPECT_EQ(back->get_pixbuf(), back->disabled());
}

TEST_F(LayoutTest, ComponentsCaptionsAndFont) {
  auto form = MakeForm(Services(server.Url("/")));
  // Widget names are checked one by one because other code looks widgets up or labels its output
  // by them; a language pack's keys, for example, begin with these names.
  struct Named {
    Gtk::Widget& widget;
    const char* name;
  } named[] = {
      {*form, "Form1"},
      {form->ToolBar1, "ToolBar1"},
      {form->MainMenu1, "MainMenu1"},
      {form->WebBrowser1.widget(), "WebBrowser1"},
      {form->ToolButton1, "ToolButton1"},
      {form->ToolButton2, "ToolButton2"},
      {form->ToolButton3, "ToolButton3"},
      {form->ToolButton4, "ToolButton4"},
      {form->ToolButton5, "ToolButton5"},
      {form->ToolButton6, "ToolButton6"},
      {form->ToolButton7, "ToolButton7"},
      {form->ToolButton8, "ToolButton8"},
      {form->ToolButton9, "ToolButton9"},
      {form->ToolButton10, "ToolButton10"},
      {form->ToolButton11, "ToolButton11"},
      {form->ToolButton12, "ToolButton12"},
      {form->ToolButton13, "ToolButton13"},
      {form->N1, "N1"},
      {form->N3, "N3"},
      {form->N4, "N4"},
      {form->N18, "N18"},
      {form->N6, "N6"},
      {form->N16, "N16"},
      {form->N14, "N14"},
      {form->N7, "N7"},
      {form->N8, "N8"},
      {form->N10, "N10"},
      {form->N12, "N12"},
  };
  for (const Named& n : named) EXPECT_EQ(n.widget.get_name(), n.name);

  // Captions exactly, trailing blanks kept; no tooltips, no mnemonics.
  struct Caption {
    Gtk::Button& button;
    const char* text;
  } captions[] = {{form->ToolButton1, "主页 "},          {form->ToolButton2, "后退"},
                  {form->ToolButton3, "前进"},           {form->ToolButton5, "停止"},
                  {form->ToolButton6, "刷新"},           {form->ToolButton7, "在线升级     "},
                  {form->ToolButton8, "官方网站      "}, {form->ToolButton12, "关闭"}};
  for (const Caption& c : captions) {
    EXPECT_EQ(c.button.get_label(), c.text);
    EXPECT_FALSE(c.button.get_use_underline()) << c.text;
    EXPECT_FALSE(c.button.get_has_tooltip()) << c.text;
    EXPECT_EQ(c.button.get_relief(), Gtk::RELIEF_NONE) << c.text;
  }

  // The menus in order, with their entries in order.
  auto labels = [](Gtk::MenuShell& shell) {
    std::vector<std::string> texts;
    for (Gtk::Widget* child : shell.get_children()) {
      auto* item = dynamic_cast<Gtk::MenuItem*>(child);
      texts.push_back(item ? std::string(item->get_label()) : "?");
      if (item) {
        EXPECT_FALSE(item->get_use_underline()) << item->get_label();
      }
    }
    return texts;
  };
  // Comparing whole lists also catches a missing, additional or reordered entry.
  EXPECT_EQ(labels(form->MainMenu1), (std::vector<std::string>{"选项", "显示", "帮助"}));
  EXPECT_EQ(labels(*form->N1.get_submenu()),
            (std::vector<std::string>{"下载最新版", "网络连接测试", "退出"}));
  EXPECT_EQ(labels(*form->N6.get_submenu()), (std::vector<std::string>{"老板键", "显示按钮"}));
  EXPECT_EQ(labels(*form->N7.get_submenu()), (std::vector<std::string>{"官方网站", "软件说明", "关于我们"}));

  // Shortcuts shown beside "老板键" (shown only) and "显示按钮" (a working accelerator); the
  // accelerator width is what the label reserves for the text it draws.
  auto shown_width = [](Gtk::MenuItem& item) {
    auto* label = dynamic_cast<Gtk::AccelLabel*>(item.get_child());
    if (!label) return -1;
    // Makes the label build its shortcut text again before it is measured. The result is -1
    // without an accel label and 0 for a label that shows no shortcut, as N3 must.
    label->refetch();
    int minimum = 0, natural = 0;
    label->get_preferred_width(minimum, natural);
    return int(label->get_accel_width());
  };
  auto* boss_label = dynamic_cast<Gtk::AccelLabel*>(form->N16.get_child());
  ASSERT_NE(boss_label, nullptr);
  guint key = 0;
  Gdk::ModifierType mods{};
  // Reads the key set on the label itself. That only draws the text; a working accelerator is
  // found through the closures, as for N14 below.
  boss_label->get_accel(key, mods);
  EXPECT_EQ(key, guint(GDK_KEY_F1));
  EXPECT_EQ(mods, Gdk::CONTROL_MASK);
  EXPECT_GT(shown_width(form->N16), 0);
  EXPECT_GT(shown_width(form->N14), 0);
  EXPECT_EQ(shown_width(form->N3), 0);
  std::vector<std::string> n14_keys;
  GList* closures = gtk_widget_list_accel_closures(GTK_WIDGET(form->N14.gobj()));
  // A closure does not know its key, so its group is searched for the entry holding this same
  // closure. Only visible accelerators count, as those are what the label shows.
  for (GList* l = closures; l; l = l->next) {
    auto* closure = static_cast<GClosure*>(l->data);
    GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
    GtkAccelKey* found =
        group ? gtk_accel_group_find(
                    group, [](GtkAccelKey*, GClosure* c, gpointer data) -> gboolean { return c == data; },
                    closure)
              : nullptr;
    if (found && (found->accel_flags & GTK_ACCEL_VISIBLE)) {
      gchar* name = gtk_accelerator_name(found->accel_key, found->accel_mods);
      n14_keys.push_back(name);
      g_free(name);
    }
  }
  // Frees only the list; the closures in it belong to the widget. Each name from
  // gtk_accelerator_name is a copy and is freed in the loop.
  g_list_free(closures);
  EXPECT_EQ(n14_keys, (std::vector<std::string>{"<Primary>F3"}));
  EXPECT_TRUE(form->N14.get_active());

  // The window's font, in the window and in its drop-down menus: 12 pixels, a CJK face.
  form->show();
  ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
  // The font the widget lays its text out with.
  auto font_of = [](Gtk::Widget& widget) { return widget.get_pango_context()->get_font_description(); };
  // One caption from the toolbar, one from the menu bar and two from a drop-down menu. The menus
  // have windows of their own, so the font has to reach them separately.
  std::vector<Gtk::Widget*> texts = {form->ToolButton1.get_image()->get_parent(), form->N1.get_child(),
                                     form->N3.get_child(), form->N16.get_child()};
  double dpi = form->get_screen()->get_resolution();
  // GDK reports a negative resolution when none is set.
  if (dpi <= 0) dpi = 96;
  for (Gtk::Widget* widget : texts) {
    const auto font = font_of(*widget);
    // Pango sizes are in units of 1/PANGO_SCALE, either of a pixel or of a point. In points, 9 at
    // 96 dpi gives 9 * 96 / 72 = 12 pixels.
    const double pixels = font.get_size_is_absolute() ? font.get_size() / double(PANGO_SCALE)
                                                      : font.get_size() / double(PANGO_SCALE) * dpi / 72.0;
    EXPECT_NEAR(pixels, 12.0, 0.05) << widget->get_name();
    EXPECT_TRUE(Has(font.get_family(), "宋体")) << font.get_family();
    EXPECT_TRUE(Has(font.get_family(), "WenQuanYi Micro Hei")) << font.get_family();
    EXPECT_EQ(font.get_weight(), Pango::WEIGHT_NORMAL);
  }
  // What the machine actually draws with: 宋体 where installed, otherwise the installed CJK font.
  auto* caption = dynamic_cast<Gtk::Label*>(form->N1.get_child());
  ASSERT_NE(caption, nullptr);
  auto context = caption->get_layout()->get_context();
  // The description is only a wish list of families; loading it yields the font that was really
  // chosen.
  auto fontset_font = context->load_font(font_of(*caption));
  ASSERT_TRUE(fontset_font);
  const Glib::ustring face = fontset_font->describe().get_family();
  EXPECT_TRUE(Has(face, "SimSun") || Has(face, "宋体") || Has(face, "WenQuanYi")) << face;
}

TEST_F(LayoutTest, BossKeyEntryOnlyShowsItsKey) {
  auto form = ShownForm();
  // Activates the entry as a click would. The short run of the loop gives a delayed reaction time
  // to show before the checks that nothing happened.
  form->N16.activate();
  RunFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(form->get_visible());
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(terminate_calls, 0);
  EXPECT_TRUE(form->N14.get_active());
  EXPECT_TRUE(form->ToolBar1.get_visible());
}

}  // namespace
