// The rule for keeping the screen awake: a shown, unminimised window that plays sound holds it;
// hiding or minimising lets go at once, the sound stopping after a short grace.
#include <gtest/gtest.h>

#include "platform/idle_inhibit.h"

namespace {

using platform::AwakeStep;

TEST(AwakeRule, HeldOnlyForSoundInAShownWindowAndLetGoAtOnceOnlyWhenOutOfSight) {
  const struct {
    bool holding, playing, shown, minimised;
    AwakeStep step;
  } cases[] = {
      {false, true, true, false, AwakeStep::Hold},
      {true, true, true, false, AwakeStep::Keep},  // also ends a pending release
      {false, false, true, false, AwakeStep::Keep},
      {false, true, false, false, AwakeStep::Keep},  // sound behind the boss key
      {false, true, true, true, AwakeStep::Keep},    // sound in a minimised window
      {true, false, true, false, AwakeStep::ReleaseSoon},
      {true, true, false, false, AwakeStep::Release},
      {true, true, true, true, AwakeStep::Release},
      {true, false, false, false, AwakeStep::Release},
      {true, false, true, true, AwakeStep::Release},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::NextAwakeStep(c.holding, {c.playing, c.shown, c.minimised}), c.step)
        << c.holding << c.playing << c.shown << c.minimised;
}

}  // namespace
