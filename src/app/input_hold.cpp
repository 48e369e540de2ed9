/*
 * Discards presses, scrolls, gestures and close requests before GTK sees them while at least one
 * hold exists, and gives realised toplevels a wait cursor. The shared depth count lets nested
 * holds swap GDK's event handler only once, at the outermost, while each hold keeps its own list
 * of windows and earlier cursors.
 */
#include "app/input_hold.h"

#include <gtk/gtk.h>

namespace app {

namespace {

int depth = 0;

void Filter(GdkEvent* event, gpointer) {
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
    case GDK_PAD_BUTTON_PRESS:
    case GDK_DELETE:
      return;  // releases still pass, so no button or key is left held down
    default:
      gtk_main_do_event(event);
  }
}

}  // namespace

InputHold::InputHold() {
  if (depth++ == 0) gdk_event_handler_set(&Filter, nullptr, nullptr);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(item->data));
    // A toplevel that is not realised yet has no GdkWindow.
    if (!window || gdk_window_is_destroyed(window)) continue;
    GdkCursor* busy = gdk_cursor_new_from_name(gdk_window_get_display(window), "wait");
    GdkCursor* previous = gdk_window_get_cursor(window);
    // The references keep both usable until the destructor: the window may be destroyed meanwhile,
    // and setting the busy cursor makes it let go of the previous one.
    cursors_.push_back(
        {GDK_WINDOW(g_object_ref(window)), previous ? GDK_CURSOR(g_object_ref(previous)) : nullptr});
    gdk_window_set_cursor(window, busy);
    if (busy) g_object_unref(busy);
  }
  g_list_free(toplevels);
}

InputHold::~InputHold() {
  for (auto& [window, previous] : cursors_) {
    if (!gdk_window_is_destroyed(window)) gdk_window_set_cursor(window, previous);
    if (previous) g_object_unref(previous);
    g_object_unref(window);
  }
  // Back to the toolkit's own handler, as gtk_init() installs it.
  if (--depth == 0)
    gdk_event_handler_set(reinterpret_cast<GdkEventFunc>(reinterpret_cast<void (*)()>(gtk_main_do_event)),
                          nullptr, nullptr);
}

}  // namespace app
