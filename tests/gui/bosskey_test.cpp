// The boss key's handler, the toolbar switch and the stacking operations, on a real window under
// a window manager. The hotkey itself is a fake here; the real grab is exercised end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Unit3.h"
#include "gui_fixture.h"
// Xlib last: its macros clash with the C++ headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

using testing_support::GuiTest;
using testing_support::RunFor;
using testing_support::RunUntil;

struct HotKeyLog {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> registered;
  std::vector<int> unregistered;
};

// Stands in for the X11 grab: records registrations and delivers presses on demand.
class FakeHotKey final : public platform::HotKey {
 public:
  explicit FakeHotKey(HotKeyLog& log) : log_(log) {}
  int Register(std::uint32_t modifiers, std::uint32_t vk) override {
    log_.registered.emplace_back(modifiers, vk);
    return kId;
  }
  void Unregister(int id) override { log_.unregistered.push_back(id); }

  platform::TMessage Press(std::uint32_t modifiers = platform::MOD_CONTROL,
                           std::uint32_t vk = platform::VK_F1) {
    platform::TMessage message;
    message.Msg = platform::WM_HOTKEY;
    message.WParam = kId;
    message.LParam = platform::MakeHotKeyLParam(modifiers, vk);
    message.Result = 1234;
    hotkey_.emit(message);
    return message;
  }

  static constexpr int kId = 41;

 private:
  HotKeyLog& log_;
};

using testing_support::Box;
using testing_support::BoxOf;

class BossKeyTest : public GuiTest {
 protected:
  // A shown main window with the fake hotkey, laid out and mapped by the window manager.
  std::unique_ptr<TForm1> ShownForm() {
    auto services = Services("about:blank");
    auto hotkey = std::make_unique<FakeHotKey>(log);
    key = hotkey.get();
    services.hotkey = std::move(hotkey);
    auto form = MakeForm(std::move(services));
    form->show();
    EXPECT_TRUE(RunUntil([&] { return form->get_mapped() && Browser(*form).get_allocated_height() > 1; }));
    RunFor(std::chrono::milliseconds(200));
    return form;
  }

  static Gtk::Widget& Browser(TForm1& form) { return form.WebBrowser1.widget(); }
  static const Gtk::Widget& ClientArea(TForm1& form) { return *Browser(form).get_parent(); }

  static bool HasState(TForm1& form, Gdk::WindowState state) {
    auto window = form.get_window();
    return window && (window->get_state() & state);
  }

  // GDK does not follow the stacking state of a mapped window: ask the window manager's property.
  static bool StaysOnTop(TForm1& form) {
    GdkWindow* window = form.get_window()->gobj();
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, GDK_WINDOW_XID(window), state, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &remaining, &data) == Success &&
        data) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == above;
      XFree(data);
    }
    return found;
  }

  // The toolbar and the check mark as one state, with the browser filling what the toolbar leaves.
  static void ExpectLayout(TForm1& form, bool toolbar_shown) {
    EXPECT_EQ(form.ToolBar1.get_visible(), toolbar_shown);
    EXPECT_EQ(form.N14.get_active(), toolbar_shown);
    const Box client = BoxOf(ClientArea(form));
    const Box menu = BoxOf(form.MainMenu1);
    const Box browser = BoxOf(Browser(form));
    int top = menu.y + menu.height;
    if (toolbar_shown) {
      const Box toolbar = BoxOf(form.ToolBar1);
      EXPECT_EQ(toolbar.y, top) << "the toolbar takes the top edge below the menu";
      EXPECT_GT(toolbar.height, 0);
      top = toolbar.y + toolbar.height;
    }
    EXPECT_EQ(browser.y, top) << "the browser starts where the toolbar (or the menu) ends";
    EXPECT_EQ(browser.x, client.x);
    EXPECT_EQ(browser.width, client.width);
    EXPECT_EQ(browser.y + browser.height, client.y + client.height) << "the browser reaches the bottom";
  }

  // Waits until the browser has taken the place that the toolbar's state gives it.
  static bool SettlesTo(TForm1& form, bool toolbar_shown) {
    return RunUntil([&] {
      const Box menu = BoxOf(form.MainMenu1), browser = BoxOf(Browser(form)), toolbar = BoxOf(form.ToolBar1);
      const int top = toolbar_shown ? toolbar.y + toolbar.height : menu.y + menu.height;
      return form.ToolBar1.get_visible() == toolbar_shown && (!toolbar_shown || toolbar.height > 1) &&
             browser.y == top &&
             browser.y + browser.height == BoxOf(ClientArea(form)).y + BoxOf(ClientArea(form)).height;
    });
  }

  // Waits until the window has been laid out at the given size.
  static bool ResizeTo(TForm1& form, int width, int height) {
    form.resize(width, height);
    return RunUntil([&] {
      const Box client = BoxOf(ClientArea(form));
      return client.width == width && form.get_allocated_height() == height;
    });
  }

  HotKeyLog log;
  FakeHotKey* key = nullptr;
};

TEST_F(BossKeyTest, CreationRegistersCtrlF1AndTheEndReleasesTheSameId) {
  BossKeyVisible = false;
  auto form = ShownForm();
  ASSERT_EQ(log.registered.size(), 1u);
  EXPECT_EQ(log.registered[0].first, platform::MOD_CONTROL);
  EXPECT_EQ(log.registered[0].second, platform::VK_F1);
  EXPECT_EQ(form->HotKeyId, FakeHotKey::kId);
  EXPECT_TRUE(BossKeyVisible);
  EXPECT_TRUE(log.unregistered.empty());
  form.reset();
  EXPECT_EQ(log.unregistered, std::vector<int>{FakeHotKey::kId});
}

TEST_F(BossKeyTest, EachPressHidesOrShowsTheMainWindowAloneAndTheFlagFollows) {
  auto form = ShownForm();
  TForm3 about("http://maker.invalid", "maker@invalid");
  about.show();
  ASSERT_TRUE(RunUntil([&] { return about.get_mapped(); }));

  platform::TMessage message = key->Press();
  EXPECT_FALSE(BossKeyVisible);
  EXPECT_FALSE(form->get_visible());
  EXPECT_EQ(message.Result, 1234) << "the message's result is left as it was";
  ASSERT_TRUE(RunUntil([&] { return !form->get_mapped(); }));

  key->Press();
  EXPECT_TRUE(BossKeyVisible);
  ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
  ASSERT_TRUE(RunUntil([&] { return form->is_active(); })) << "shown again, the window is the active one";

  // A run of auto-repeated presses toggles on every one.
  for (int i = 0; i < 5; ++i) key->Press();
  EXPECT_FALSE(BossKeyVisible);
  EXPECT_FALSE(form->get_visible());

  key->Press();
  EXPECT_TRUE(form->get_visible());
  EXPECT_TRUE(about.get_visible()) << "the About dialog is never touched";
  EXPECT_TRUE(about.get_mapped());
}

// A probe that gets Ctrl+F1 pressed while it waits, as a user may do during the start-up test.
class PressingProbe final : public platform::ConnectivityProbe {
 public:
  PressingProbe(FakeHotKey*& key, int presses, bool answer) : key_(key), presses_(presses), answer_(answer) {}
  bool IsReachable(const std::string&) override {
    for (int i = 0; i < presses_; ++i) key_->Press();
    return answer_;
  }

 private:
  FakeHotKey*& key_;
  int presses_;
  bool answer_;
};

TEST_F(BossKeyTest, PressesBeforeTheWindowIsFirstShownChangeNothing) {
  struct Case {
    const char* name;
    int presses;
    bool reachable;  // unreachable: the notice opens, and Ctrl+F1 is pressed while it is open too
  } cases[] = {{"one press during the test", 1, true},
               {"three presses during the test", 3, true},
               {"a press during the test and one at the notice", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.shown.clear();
    dialogs.while_shown = [&] { key->Press(); };
    auto services = Services("about:blank");
    auto hotkey = std::make_unique<FakeHotKey>(log);
    key = hotkey.get();
    services.hotkey = std::move(hotkey);
    services.probe = std::make_unique<PressingProbe>(key, c.presses, c.reachable);
    auto form = MakeForm(std::move(services));
    dialogs.while_shown = nullptr;
    EXPECT_EQ(dialogs.shown.size(), c.reachable ? 0u : 1u);
    form->show();
    ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
    EXPECT_TRUE(BossKeyVisible) << "the flag says shown for the shown window";
    key->Press();
    EXPECT_FALSE(form->get_visible()) << "the first press after start-up hides";
    EXPECT_FALSE(BossKeyVisible);
    key->Press();
    EXPECT_TRUE(form->get_visible());
  }
}

TEST_F(BossKeyTest, OnlyExactlyCtrlF1Acts) {
  constexpr std::uint32_t MOD_ALT = 1, MOD_SHIFT = 4, MOD_WIN = 8, MOD_NOREPEAT = 0x4000;
  const struct {
    std::uint32_t modifiers, vk;
  } others[] = {
      {0, platform::VK_F1},
      {MOD_ALT, platform::VK_F1},
      {MOD_SHIFT, platform::VK_F1},
      {MOD_WIN, platform::VK_F1},
      {platform::MOD_CONTROL | MOD_SHIFT, platform::VK_F1},
      {platform::MOD_CONTROL | MOD_ALT, platform::VK_F1},
      {platform::MOD_CONTROL | MOD_NOREPEAT, platform::VK_F1},
      {platform::MOD_CONTROL, 0x71},  // F2
      {platform::MOD_CONTROL, 0x41},  // A
      {platform::MOD_CONTROL, 0},
      {platform::VK_F1, platform::MOD_CONTROL},  // the halves swapped
      {platform::MOD_CONTROL, platform::VK_F1 | 0x100},
  };
  auto form = ShownForm();
  for (bool shown : {true, false}) {
    for (const auto& other : others) {
      SCOPED_TRACE(testing::Message() << (shown ? "shown" : "hidden") << ", modifiers " << other.modifiers
                                      << ", key " << other.vk);
      key->Press(other.modifiers, other.vk);
      EXPECT_EQ(BossKeyVisible, shown) << "the flag changed";
      EXPECT_EQ(form->get_visible(), shown) << "the window changed";
    }
    key->Press();  // the real key moves on to the other state
    ASSERT_EQ(BossKeyVisible, !shown);
  }
  EXPECT_TRUE(form->get_visible());
}

TEST_F(BossKeyTest, MinimisedThenTwoPressesEndsShownAndRestored) {
  auto form = ShownForm();
  form->iconify();
  ASSERT_TRUE(RunUntil([&] { return HasState(*form, Gdk::WINDOW_STATE_ICONIFIED); }));

  key->Press();  // still counted as shown: this press hides
  EXPECT_FALSE(BossKeyVisible);
  EXPECT_FALSE(form->get_visible());
  RunFor(std::chrono::milliseconds(300));

  key->Press();
  EXPECT_TRUE(BossKeyVisible);
  ASSERT_TRUE(RunUntil([&] { return form->get_mapped() && !HasState(*form, Gdk::WINDOW_STATE_ICONIFIED); }));
  RunFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(HasState(*form, Gdk::WINDOW_STATE_ICONIFIED));
}

TEST_F(BossKeyTest, ToolbarSwitchTwiceGivesBackTheStartingLayoutExactly) {
  auto form = ShownForm();
  ExpectLayout(*form, true);
  const Box toolbar = BoxOf(form->ToolBar1), browser = BoxOf(Browser(*form));
  const int width = form->get_allocated_width(), height = form->get_allocated_height();

  // Each way in: the handler itself, the menu entry, and Ctrl+F3 with the web view focused.
  const std::function<void()> ways[] = {
      [&] { form->N14Click(&form->N14); },
      [&] { form->N14.activate(); },
      [&] {
        const std::string xid = std::to_string(GDK_WINDOW_XID(form->get_window()->gobj()));
        ASSERT_EQ(std::system(("xdotool windowactivate --sync " + xid).c_str()), 0);
        Browser(*form).grab_focus();
        ASSERT_TRUE(RunUntil([&] { return form->is_active() && Browser(*form).has_focus(); }));
        ASSERT_EQ(std::system("xdotool key ctrl+F3"), 0);
      },
  };
  for (std::size_t i = 0; i < std::size(ways); ++i) {
    SCOPED_TRACE(testing::Message() << "way " << i);
    ways[i]();
    ASSERT_TRUE(
        RunUntil([&] { return !form->ToolBar1.get_visible() && BoxOf(Browser(*form)).y < browser.y; }));
    ExpectLayout(*form, false);

    ways[i]();
    ASSERT_TRUE(RunUntil([&] { return BoxOf(Browser(*form)) == browser; })) << BoxOf(Browser(*form));
    ExpectLayout(*form, true);
    EXPECT_EQ(BoxOf(form->ToolBar1), toolbar);
    EXPECT_EQ(form->get_allocated_width(), width);
    EXPECT_EQ(form->get_allocated_height(), height);
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(BossKeyTest, TheBrowserFillsWhatTheToolbarLeavesThroughResizes) {
  auto form = ShownForm();
  form->N14.activate();
  for (auto [width, height] : {std::pair{900, 650}, {700, 480}}) {
    ASSERT_TRUE(ResizeTo(*form, width, height));
    EXPECT_TRUE(SettlesTo(*form, false));
    ExpectLayout(*form, false);
  }

  form->N14.activate();
  EXPECT_TRUE(SettlesTo(*form, true));
  ExpectLayout(*form, true);
  ASSERT_TRUE(ResizeTo(*form, 1000, 700));
  EXPECT_TRUE(SettlesTo(*form, true));
  ExpectLayout(*form, true);
}

TEST_F(BossKeyTest, StackingOperationsSetTheirStyleAndRepeatingOneChangesNothing) {
  const struct {
    std::vector<char> ops;  // 'T' stay on top, 'N' normal
    bool above;
  } cases[] = {
      {{'T'}, true},           {{'T', 'T'}, true}, {{'T', 'N'}, false}, {{'T', 'N', 'N'}, false},
      {{'T', 'N', 'T'}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "operations " << std::string(c.ops.begin(), c.ops.end()));
    auto form = ShownForm();
    for (char op : c.ops) {
      if (op == 'T')
        form->N22Click(form.get());
      else
        form->N11Click(form.get());
      RunFor(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(RunUntil([&] { return StaysOnTop(*form) == c.above; }));

    // The boss key still works after either, and the style survives the trip off the screen.
    key->Press();
    ASSERT_TRUE(RunUntil([&] { return !form->get_mapped(); }));
    key->Press();
    ASSERT_TRUE(RunUntil([&] { return form->get_mapped(); }));
    RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(StaysOnTop(*form), c.above);
  }
}

TEST_F(BossKeyTest, NormalWhenAlreadyNormalLeavesTheWindowAlone) {
  // Put on top behind the window's back (as the window manager's own menu would): the style is
  // still normal, so asking for normal changes nothing.
  auto form = ShownForm();
  form->get_window()->set_keep_above(true);
  ASSERT_TRUE(RunUntil([&] { return StaysOnTop(*form); }));
  form->N11Click(form.get());
  RunFor(std::chrono::milliseconds(500));
  EXPECT_TRUE(StaysOnTop(*form));
}

}  // namespace
