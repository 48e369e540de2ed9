#pragma once

#include <gdk/gdk.h>

#include <utility>
#include <vector>

namespace app {

// While it lives, the user's input to every window of the program is held off and a busy cursor
// shown, while everything else (repaints, the window manager, the hotkey filter) goes through.
// For a wait that must look like a blocking call without freezing the windows.
class InputHold {
 public:
  InputHold();
  ~InputHold();
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

 private:
  std::vector<std::pair<GdkWindow*, GdkCursor*>> cursors_;
};

}  // namespace app
