#pragma once

namespace platform {

// When the connection to the X display breaks (the X server ends with the session), the process
// ends at once with status 0, as a log-off ends it, rather than with the toolkit's status 1. It
// cannot end through the main loop: once the display is gone, GDK's pointer queries come back
// unfilled and it frees what they never set, so no more of the toolkit may run. Site data is
// WebKit's network process's to keep, and it does not depend on this process ending in order.
// Does nothing when the display is not X11.
void EndOnDisplayLoss();

}  // namespace platform
