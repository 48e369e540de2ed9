/*
 * Checks how a browser's command-state notice changes the back and forward buttons: each has its
 * own code, whose enable value sets that button alone, and other codes change nothing.
 */
#include "browser/command_state.h"

#include <gtest/gtest.h>

namespace {

using browser::ApplyCommandState;
using browser::NavigationButtons;

// Any nonzero enable value switches the button on, so 1, 2 and 0xFFFF act alike and only 0
// switches it off.
TEST(CommandState, BackAndForwardFollowTheirOwnCodes) {
  struct Case {
    int command;
    std::uint16_t enable;
    NavigationButtons expected;  // from back disabled, forward enabled
  } cases[] = {
      {browser::CSC_NAVIGATEBACK, 1, {true, true}},
      {browser::CSC_NAVIGATEBACK, 0xFFFF, {true, true}},
      {browser::CSC_NAVIGATEBACK, 0, {false, true}},
      {browser::CSC_NAVIGATEFORWARD, 0, {false, false}},
      {browser::CSC_NAVIGATEFORWARD, 0xFFFF, {false, true}},
      {browser::CSC_NAVIGATEFORWARD, 2, {false, true}},
      {browser::CSC_UPDATECOMMANDS, 0, {false, true}},
      {browser::CSC_UPDATECOMMANDS, 1, {false, true}},
      {0, 1, {false, true}},
      {3, 0, {false, true}},
      {-2, 0xFFFF, {false, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyCommandState(NavigationButtons{}, c.command, c.enable), c.expected)
        << "command " << c.command << " enable " << c.enable;
  }
}

TEST(CommandState, OtherCodesLeaveAnyStateAlone) {
  // These are the three states other than the default one, back off and forward on, which the test
  // above starts from.
  for (NavigationButtons start :
       {NavigationButtons{false, false}, NavigationButtons{true, true}, NavigationButtons{true, false}}) {
    for (int command : {-1, 0, 3, 0x7FFFFFFF})
      for (std::uint16_t enable : {0, 1, 0xFFFF}) EXPECT_EQ(ApplyCommandState(start, command, enable), start);
  }
}

}  // namespace
