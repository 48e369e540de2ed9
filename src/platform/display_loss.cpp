#include "platform/display_loss.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib.h>
// Xlib last: its macros (None, Bool, Status...) would clash with the C++ headers above.
#include <X11/Xlib.h>

namespace platform {

namespace {

std::function<void()>* on_lost = nullptr;
bool reported = false;

// Runs inside whatever Xlib call met the broken connection: nothing here may touch the display
// or the toolkit, so the news is passed on through the main loop.
int IoError(Display*) { return 0; }

void IoErrorExit(Display*, void*) {
  // Returning marks the display dead: later Xlib calls return at once instead of failing again.
  if (reported || !on_lost) return;
  reported = true;
  g_idle_add(
      [](gpointer) -> gboolean {
        if (on_lost && *on_lost) (*on_lost)();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

void OnDisplayLost(std::function<void()> lost) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  delete on_lost;
  on_lost = new std::function<void()>(std::move(lost));
  // Replaces the toolkit's handler, which ends the process with status 1.
  XSetIOErrorHandler(&IoError);
  XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(display), &IoErrorExit, nullptr);
}

}  // namespace platform
