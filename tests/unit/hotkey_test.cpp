// Without a display to grab from (as in a session with no X11), registering and releasing the
// hotkey neither fails nor crashes.
#include "platform/hotkey.h"

#include <gtest/gtest.h>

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

}  // namespace
