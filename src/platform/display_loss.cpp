#include "platform/display_loss.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <unistd.h>
// Xlib last: its macros (None, Bool, Status...) would clash with the C++ headers above.
#include <X11/Xlib.h>

namespace platform {

namespace {

// Runs inside whatever Xlib call met the broken connection, possibly deep in the toolkit: it
// must not return there.
int IoError(Display*) { _exit(0); }

}  // namespace

void EndOnDisplayLoss() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  // Replaces the toolkit's handler, which ends the process with status 1.
  XSetIOErrorHandler(&IoError);
}

}  // namespace platform
