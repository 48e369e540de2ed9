// The built-in skin: it loads whole or not at all and reaches every window, menu and message box
// of the program.
#include "app/skin.h"

#include <giomm/resource.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>

#include <regex>
#include <string>

#include "Unit3.h"
#include "app/dialogs.h"
#include "app/resources.h"
#include "gui_fixture.h"

extern "C" void skin_samples_register_resource(void);

namespace {

using testing_support::GuiTest;
using testing_support::RunUntil;

// The skin's palette, as the stylesheet defines it.
const Gdk::RGBA kNavy("#1f2a44");
const Gdk::RGBA kSlate("#2e3b5e");
const Gdk::RGBA kPanel("#f3f1ea");
const Gdk::RGBA kPanelLight("#fbfaf6");
const Gdk::RGBA kDisabledText("#a09a88");

std::string Css(const Gdk::RGBA& colour) { return colour.to_string(); }

Gdk::RGBA Background(Gtk::Widget& widget) {
  auto context = widget.get_style_context();
  return context->get_background_color(context->get_state());
}

Gdk::RGBA Foreground(Gtk::Widget& widget) {
  auto context = widget.get_style_context();
  return context->get_color(context->get_state());
}

Gtk::Label* LabelOf(Gtk::Widget& button) {
  auto* container = dynamic_cast<Gtk::Container*>(&button);
  if (!container) return nullptr;
  if (auto* label = dynamic_cast<Gtk::Label*>(&button)) return label;
  for (Gtk::Widget* child : container->get_children()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) return label;
    if (auto* inner = LabelOf(*child)) return inner;
  }
  return nullptr;
}

std::string ReadResource(const std::string& path) {
  auto bytes = Gio::Resource::lookup_data_global(path);
  gsize size = 0;
  auto* data = static_cast<const char*>(bytes->get_data(size));
  return std::string(data, size);
}

class SkinTest : public GuiTest {
 protected:
  static void SetUpTestSuite() {
    GuiTest::SetUpTestSuite();
    static const bool registered = [] {
      skin_samples_register_resource();
      return true;
    }();
    (void)registered;
  }
};

// A stylesheet with any fault is not added at all: a rule that parsed well before the fault
// must not show either, or the user would see half a skin.
TEST_F(SkinTest, FaultyStylesheetLeavesTheSystemLook) {
  const char* const cases[] = {
      "/org/tivora/Tests/skin/no-such-file.css",  // missing from the resources
      "/org/tivora/Tests/skin/garbage.css",
      "/org/tivora/Tests/skin/half-valid.css",
      "/org/tivora/Tests/skin/bad-value.css",
      "/org/tivora/Tests/skin/unknown-property.css",
      "",
      "not a resource path",
  };
  Gtk::Window probe;
  probe.set_name("SkinProbe");
  const Gdk::RGBA before = Background(probe);
  for (const char* path : cases) {
    SCOPED_TRACE(path);
    bool loaded = true;
    EXPECT_NO_THROW(loaded = app::LoadSkin(path));
    EXPECT_FALSE(loaded);
    probe.get_style_context()->invalidate();
    EXPECT_EQ(Css(Background(probe)), Css(before));
    EXPECT_NE(Css(Background(probe)), "rgb(1,2,3)");
  }
}

// The same probe shows that a sound stylesheet does take effect, so the case above means something.
TEST_F(SkinTest, SoundStylesheetIsAddedForTheWholeScreen) {
  Gtk::Window probe;
  probe.set_name("SkinProbeGood");
  EXPECT_TRUE(app::LoadSkin("/org/tivora/Tests/skin/good.css"));
  EXPECT_EQ(Css(Background(probe)), "rgb(7,8,9)");
  // A window built afterwards takes it as well.
  Gtk::Window later;
  later.set_name("SkinProbeGood");
  EXPECT_EQ(Css(Background(later)), "rgb(7,8,9)");
}

// The built-in skin parses without a single error, also while real windows are styled with it,
// and every image it names is compiled in (GTK reports a missing one only when it draws it).
TEST_F(SkinTest, BuiltInSkinIsWholeAndItsImagesAreCompiledIn) {
  app::RegisterResources();
  const std::string css = ReadResource(app::kSkinResourcePath);
  const std::regex url(R"re(url\("resource://([^"]+)"\))re");
  int images = 0;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), url); it != std::sregex_iterator(); ++it) {
    SCOPED_TRACE((*it)[1].str());
    EXPECT_TRUE(Gio::Resource::get_file_exists_global_nothrow((*it)[1].str()));
    ++images;
  }
  EXPECT_GE(images, 3);

  // A provider of our own, so that errors raised while styling real widgets are seen here.
  auto provider = Gtk::CssProvider::create();
  std::vector<std::string> errors;
  provider->signal_parsing_error().connect(
      [&errors](const Glib::RefPtr<const Gtk::CssSection>&, const Glib::Error& error) {
        errors.push_back(error.what());
      });
  provider->load_from_resource(app::kSkinResourcePath);
  auto screen = Gdk::Screen::get_default();
  Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  auto form = MakeForm(Services("about:blank"));
  form->show();
  form->N6.get_submenu()->popup_at_widget(&form->N6, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST,
                                          nullptr);
  form->ToolButton1.set_state_flags(Gtk::STATE_FLAG_PRELIGHT | Gtk::STATE_FLAG_ACTIVE);
  TForm3 about("http://maker.invalid", "someone@maker.invalid");
  about.show_all();
  testing_support::RunFor(std::chrono::milliseconds(500));
  form->N6.get_submenu()->popdown();
  about.hide();
  Gtk::StyleContext::remove_provider_for_screen(screen, provider);
  for (const auto& error : errors) ADD_FAILURE() << error;
}

// Every part of the program's windows is drawn by the skin.
TEST_F(SkinTest, SkinCoversTheWindows) {
  ASSERT_TRUE(app::LoadSkin());
  auto form = MakeForm(Services("about:blank"));
  form->show();
  TForm3 about("http://maker.invalid", "someone@maker.invalid");
  about.show_all();
  EXPECT_TRUE(RunUntil([&] { return form->get_mapped() && about.get_mapped(); }));

  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(Css(Background(*form)), Css(kPanel));
    EXPECT_EQ(Css(Background(form->MainMenu1)), Css(kNavy));
    EXPECT_EQ(Css(Background(form->ToolBar1)), Css(kPanel));
    EXPECT_EQ(Css(Background(about)), Css(kPanel));
    // "后退" starts disabled and must look it; "主页" does not.
    ASSERT_FALSE(form->ToolButton2.get_sensitive());
    Gtk::Label* back = LabelOf(form->ToolButton2);
    Gtk::Label* home = LabelOf(form->ToolButton1);
    ASSERT_TRUE(back && home);
    EXPECT_EQ(Css(Foreground(*back)), Css(kDisabledText));
    EXPECT_EQ(Css(Foreground(*home)), Css(kNavy));
  };
  check("at start");

  // Flat at rest, a raised amber face under the mouse.
  const Gdk::RGBA rest = Background(form->ToolButton1);
  EXPECT_EQ(rest.get_alpha(), 0.0);
  form->ToolButton1.set_state_flags(Gtk::STATE_FLAG_PRELIGHT);
  EXPECT_GT(Background(form->ToolButton1).get_alpha(), 0.0);
  form->ToolButton1.unset_state_flags(Gtk::STATE_FLAG_PRELIGHT);

  // The highlighted entry of an open menu stays readable: light caption on the slate bar, while
  // its own title in the menu bar is highlighted the other way round.
  form->N6.set_state_flags(Gtk::STATE_FLAG_PRELIGHT);
  form->N16.set_state_flags(Gtk::STATE_FLAG_PRELIGHT);
  Gtk::Label* highlighted = LabelOf(form->N16);
  ASSERT_TRUE(highlighted);
  EXPECT_EQ(Css(Background(form->N16)), Css(kSlate));
  EXPECT_EQ(Css(Foreground(*highlighted)), Css(kPanelLight));
  form->N16.unset_state_flags(Gtk::STATE_FLAG_PRELIGHT);
  form->N6.unset_state_flags(Gtk::STATE_FLAG_PRELIGHT);
  about.hide();
}

// The real message boxes: the close question and the notices wear the skin too.
TEST_F(SkinTest, MessageBoxesWearTheSkin) {
  ASSERT_TRUE(app::LoadSkin());
  app::GtkDialogs boxes;
  std::string background, button, text;
  bool seen = false;
  int polls = 0;
  auto poll = Glib::signal_timeout().connect(
      [&] {
        // Never hang on a box that was not recognised.
        if (++polls > 400) {
          boxes.CloseAll();
          return false;
        }
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
          auto* dialog = dynamic_cast<Gtk::Dialog*>(window);
          if (!dialog || dialog->get_name() != "MessageBox" || !dialog->get_mapped()) continue;
          background = Css(Background(*dialog));
          if (Gtk::Widget* yes = dialog->get_widget_for_response(Gtk::RESPONSE_YES))
            button = Css(Background(*yes));
          if (Gtk::Label* label = LabelOf(*dialog->get_content_area())) text = Css(Foreground(*label));
          seen = true;
          dialog->response(Gtk::RESPONSE_NO);
          return false;
        }
        return true;
      },
      50);
  EXPECT_FALSE(boxes.AskYesNo(nullptr, "确认要退出程序吗？", "系统提示", app::DialogIcon::Question));
  poll.disconnect();
  ASSERT_TRUE(seen);
  EXPECT_EQ(background, Css(kPanel));
  EXPECT_EQ(button, Css(kSlate));
  EXPECT_EQ(text, Css(kNavy));
}

}  // namespace
