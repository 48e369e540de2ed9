#pragma once

#include <functional>

namespace platform {

// Asks to be told, from the main loop and once, when the connection to the X display breaks (the
// X server ends with the session), instead of the toolkit ending the process on the spot with
// status 1. The program can then end in order. Does nothing when the display is not X11.
void OnDisplayLost(std::function<void()> lost);

}  // namespace platform
