#pragma once

#include <cstdint>

namespace browser {

// Command codes of the command-state event.
inline constexpr int CSC_UPDATECOMMANDS = -1;
inline constexpr int CSC_NAVIGATEFORWARD = 1;
inline constexpr int CSC_NAVIGATEBACK = 2;

// Enabled states of the back and forward buttons.
struct NavigationButtons {
  bool back = false;
  bool forward = true;
  bool operator==(const NavigationButtons&) const = default;
};

// What one command-state report does to the buttons: back and forward follow their own codes,
// any non-zero Enable means true, every other code changes nothing.
constexpr NavigationButtons ApplyCommandState(NavigationButtons buttons, int command, std::uint16_t enable) {
  if (command == CSC_NAVIGATEBACK) buttons.back = enable != 0;
  if (command == CSC_NAVIGATEFORWARD) buttons.forward = enable != 0;
  return buttons;
}

}  // namespace browser
