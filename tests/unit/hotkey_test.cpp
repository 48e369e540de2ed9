// Without a display to grab from (as in a session with no X11), registering and releasing the
// hotkey neither fails nor crashes; without a bus the portal's hotkey ends its bindings safely.
#include "platform/hotkey.h"

#include <giomm/init.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

TEST(HotKeyWithoutX11, RegistrationIsSilentAndReleaseIsHarmless) {
  auto hotkey = platform::CreateX11HotKey();
  const int first = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  const int second = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  EXPECT_NE(first, 0) << "0 is left for no registration at all";
  EXPECT_NE(first, second);
  hotkey->Unregister(first);
  hotkey->Unregister(first);
  hotkey->Unregister(12345);
}

// Runs the main loop's pending work for a while, so the hotkey's answers arrive.
void RunFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  auto context = Glib::MainContext::get_default();
  while (std::chrono::steady_clock::now() < end) {
    if (!context->iteration(false)) g_usleep(1000);
  }
}

// Without a session bus the bindings end by themselves, and no press can come at all: the count
// below only shows that nothing reached the handler. What this guards is lifetime: a registration
// released (or the whole hotkey dropped) while its bus is still being reached must not be called
// back afterwards, and a call into a freed binding is what the sanitizer build of this test
// (scripts/test) reports. A press through the portal is the end-to-end tests' to observe.
TEST(HotKeyWithoutPortal, RegistrationIsSilentAndOutlivesNothing) {
  Gio::init();
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tivora-test-bus", 1);
  auto hotkey = platform::CreatePortalHotKey({"boss-key", "老板键"}, std::chrono::milliseconds(200));
  int presses = 0;
  hotkey->signal_hotkey().connect([&](platform::TMessage&) { ++presses; });
  const int first = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  const int second = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  EXPECT_NE(first, 0);
  EXPECT_NE(first, second);
  hotkey->Unregister(second);  // before its bus was even tried
  RunFor(std::chrono::milliseconds(400));
  hotkey->Unregister(first);
  hotkey->Unregister(first);
  hotkey->Unregister(12345);
  hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  hotkey.reset();  // with a registration still under way
  RunFor(std::chrono::milliseconds(400));
  EXPECT_EQ(presses, 0);
}

}  // namespace
