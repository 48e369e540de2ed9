#pragma once

// The keys the main window answers itself, before the page sees them, wherever the focus is. No
// GTK types: a key value and its modifiers in, the command out.
namespace widgets {

enum class WindowKey { None, Escape, F11, SmallWindow, Refresh, ZoomIn, ZoomOut, ZoomReset };

// `keyval` a GDK key value, `modifiers` the event's state masked to the default modifiers (Shift,
// Control, Alt, Super...).
WindowKey ReadWindowKey(unsigned keyval, unsigned modifiers);

}  // namespace widgets
