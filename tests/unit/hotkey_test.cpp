// Without a display to grab from (as in a session with no X11), the hotkey stays silent.
#include "platform/hotkey.h"

#include <gtest/gtest.h>

namespace {

TEST(HotKeyWithoutX11, RegistrationIsSilentAndReleaseIsHarmless) {
  auto hotkey = platform::CreateX11HotKey();
  int presses = 0;
  hotkey->signal_hotkey().connect([&](platform::TMessage&) { ++presses; });
  const int first = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  const int second = hotkey->Register(platform::MOD_CONTROL, platform::VK_F1);
  EXPECT_NE(first, 0) << "0 is left for no registration at all";
  EXPECT_NE(first, second);
  hotkey->Unregister(first);
  hotkey->Unregister(first);
  hotkey->Unregister(12345);
  EXPECT_EQ(presses, 0);
}

}  // namespace
