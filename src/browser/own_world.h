#pragma once

namespace browser {

// The program's scripts in a page run in a world of their own, out of the page's reach (nothing the
// page redefines stands in their way). It is made only when one of them is run: a world of the
// program's own kept the web process collecting garbage every few seconds.
constexpr const char* kOwnWorld = "tivora";

// Ends the page's full screen, as the page's own exit button would; also calls off a return to full
// screen that the boss key's hiding may have left waiting.
constexpr const char* kLeaveFullScreenScript =
    "window.tivoraFullScreen = null; if (document.fullscreenElement) document.exitFullscreen();";

}  // namespace browser
