// The real X11 hotkey against the test display: which grabs it holds, what a press delivers, and
// how it behaves when another client holds the key first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui_fixture.h"
#include "platform/hotkey.h"
// Xlib last: its macros clash with the C++ headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace {

using testing_support::GuiTest;
using testing_support::RunFor;
using testing_support::RunUntil;

// Another X client, as another program would be: it tries grabs of its own and reports whether
// the server refused them.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {
    if (display_) {
      keycode_ = XKeysymToKeycode(display_, XK_F1);
      numlock_ = MaskOf(XK_Num_Lock);
    }
  }
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool ok() const { return display_ != nullptr && keycode_ != 0; }
  unsigned int numlock() const { return numlock_; }

  // Whether the server grants a grab of F1 with these modifiers; a granted grab is kept.
  bool Grab(unsigned int modifiers) {
    errors_ = 0;
    current_ = this;
    XErrorHandler previous = XSetErrorHandler(&OtherClient::OnError);
    previous_ = previous;
    XGrabKey(display_, keycode_, modifiers, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    current_ = nullptr;
    return errors_ == 0;
  }

  void Ungrab(unsigned int modifiers) {
    XUngrabKey(display_, keycode_, modifiers, DefaultRootWindow(display_));
    XSync(display_, False);
  }

 private:
  unsigned int MaskOf(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XModifierKeymap* map = XGetModifierMapping(display_);
    unsigned int mask = 0;
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < map->max_keypermod; ++i)
        if (code != 0 && map->modifiermap[m * map->max_keypermod + i] == code) mask |= 1u << m;
    XFreeModifiermap(map);
    return mask;
  }

  static int OnError(Display* display, XErrorEvent* event) {
    if (current_ && display == current_->display_) {
      ++current_->errors_;
      return 0;
    }
    return previous_ ? previous_(display, event) : 0;
  }

  Display* display_;
  KeyCode keycode_ = 0;
  unsigned int numlock_ = 0;
  int errors_ = 0;
  static inline OtherClient* current_ = nullptr;
  static inline XErrorHandler previous_ = nullptr;
};

// Switches a lock key on for a scope; the display is shared with the tests that follow.
class LockOn {
 public:
  explicit LockOn(std::string key) : key_(std::move(key)) { Press(); }
  ~LockOn() { Press(); }
  LockOn(const LockOn&) = delete;
  LockOn& operator=(const LockOn&) = delete;

 private:
  void Press() const { EXPECT_EQ(std::system(("xdotool key " + key_).c_str()), 0); }
  std::string key_;
};

class X11HotKeyTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X11 display";
    ASSERT_TRUE(other.ok());
    hotkey = platform::CreateX11HotKey();
    hotkey->signal_hotkey().connect([this](platform::TMessage& message) { received.push_back(message); });
  }

  static void Keys(const char* xdotool_args) {
    const std::string command = std::string("xdotool ") + xdotool_args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  OtherClient other;
  std::unique_ptr<platform::HotKey> hotkey;
  std::vector<platform::TMessage> received;
};

TEST_F(X11HotKeyTest, HoldsCtrlF1WithEveryLockAndReleasesItOnUnregister) {
  const int id = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  const unsigned int variants[] = {ControlMask, ControlMask | LockMask, ControlMask | other.numlock(),
                                   ControlMask | LockMask | other.numlock()};
  for (unsigned int mask : variants) EXPECT_FALSE(other.Grab(mask)) << "modifiers " << mask << " left free";
  // Only Ctrl+F1: other combinations stay free for other programs.
  for (unsigned int mask : {0u, unsigned(ControlMask | ShiftMask), unsigned(Mod1Mask)}) {
    EXPECT_TRUE(other.Grab(mask)) << "modifiers " << mask << " taken";
    other.Ungrab(mask);
  }

  hotkey->Unregister(id);
  for (unsigned int mask : variants) {
    EXPECT_TRUE(other.Grab(mask)) << "modifiers " << mask << " still held after Unregister";
    other.Ungrab(mask);
  }
}

TEST_F(X11HotKeyTest, PressesArriveAsHotkeyMessagesWhateverTheLocks) {
  const int id = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  Keys("key ctrl+F1");
  ASSERT_TRUE(RunUntil([&] { return received.size() == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(received[0].Msg, platform::WM_HOTKEY);
  EXPECT_EQ(received[0].WParam, id);
  EXPECT_EQ(received[0].LParam, platform::MakeHotKeyLParam(platform::MOD_CONTROL, platform::VK_F1));

  // With NumLock, then CapsLock as well, switched on.
  {
    const LockOn numlock("Num_Lock");
    Keys("key ctrl+F1");
    ASSERT_TRUE(RunUntil([&] { return received.size() == 2; }, std::chrono::seconds(10))) << "NumLock on";
    const LockOn capslock("Caps_Lock");
    Keys("key ctrl+F1");
    ASSERT_TRUE(RunUntil([&] { return received.size() == 3; }, std::chrono::seconds(10))) << "both locks on";
  }

  // Other keys and other modifier sets are not the hotkey.
  Keys("key ctrl+shift+F1 F1 ctrl+F2");
  RunFor(std::chrono::milliseconds(500));
  EXPECT_EQ(received.size(), 3u);

  hotkey->Unregister(id);
  Keys("key ctrl+F1");
  RunFor(std::chrono::milliseconds(500));
  EXPECT_EQ(received.size(), 3u) << "a press after Unregister was delivered";
}

TEST_F(X11HotKeyTest, HeldByAnotherClientTheRegistrationFailsSilentlyAndTakesNothing) {
  ASSERT_TRUE(other.Grab(ControlMask));
  const int id = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  // The variants that were free are not kept either: no half-working key.
  for (unsigned int mask : {unsigned(ControlMask | LockMask), ControlMask | other.numlock()}) {
    EXPECT_TRUE(other.Grab(mask)) << "modifiers " << mask << " kept after a failed registration";
    other.Ungrab(mask);
  }
  Keys("key ctrl+F1");
  RunFor(std::chrono::milliseconds(500));
  EXPECT_TRUE(received.empty()) << "the other client's key was delivered here";
  hotkey->Unregister(id);  // nothing to release: silent as well
  other.Ungrab(ControlMask);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(X11HotKeyTest, AHeldKeyRepeatsAsFurtherMessages) {
  hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  Keys("keydown ctrl+F1");
  const bool repeated = RunUntil([&] { return received.size() >= 3; }, std::chrono::seconds(10));
  Keys("keyup ctrl+F1");
  EXPECT_TRUE(repeated) << received.size() << " message(s) while the key was held";
}

}  // namespace
