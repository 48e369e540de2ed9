/*
 * Turns a GDK key value and its modifier mask into a window command, holding no state. Bare keys
 * are matched first, then Control combinations; any other mask, such as Alt or Control with Alt,
 * gives None.
 */
#include "widgets/window_keys.h"

#include <gdk/gdkkeysyms.h>

namespace widgets {

namespace {
constexpr unsigned kShift = 1 << 0, kControl = 1 << 2;  // GDK_SHIFT_MASK, GDK_CONTROL_MASK
}  // namespace

WindowKey ReadWindowKey(unsigned keyval, unsigned modifiers) {
  if (modifiers == 0) {
    switch (keyval) {
      case GDK_KEY_Escape:
        return WindowKey::Escape;
      case GDK_KEY_F11:
        return WindowKey::F11;
      case GDK_KEY_F5:
        return WindowKey::Refresh;
      default:
        return WindowKey::None;
    }
  }
  // Tested before Shift is masked out below, so Control+Shift+F2 gets past this line, matches no
  // zoom key and gives None.
  if (modifiers == kControl && keyval == GDK_KEY_F2) return WindowKey::SmallWindow;
  // Shift is part of typing "+" on most keyboards.
  if ((modifiers & ~kShift) != kControl) return WindowKey::None;
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return WindowKey::ZoomIn;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return WindowKey::ZoomOut;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return WindowKey::ZoomReset;
    default:
      return WindowKey::None;
  }
}

}  // namespace widgets
