/*
 * Picks the hot-key backend from the display GDK has open: the portal on Wayland, X11 otherwise.
 */
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/hotkey.h"

namespace platform {

std::unique_ptr<HotKey> CreateSystemHotKey(ShortcutLabel label) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  // With no display open yet the pointer is null and the choice falls to X11.
  if (display && GDK_IS_WAYLAND_DISPLAY(display)) return CreatePortalHotKey(std::move(label));
#endif
  return CreateX11HotKey();
}

}  // namespace platform
