// Real clicks through the X server, apart from the fixture: Xlib's macros clash with its headers.
#include <gdkmm/window.h>

#include <string>

#include "gui_fixture.h"
// Xlib last.
#include <gdk/gdkx.h>

namespace testing_support {

bool ClickMiddle(Gtk::Window& window, Gtk::Widget& widget, int button) {
  int x = 0, y = 0;
  widget.get_window()->get_origin(x, y);
  // A widget without a window of its own is placed within its parent's.
  if (!widget.get_has_window()) {
    const Gtk::Allocation place = widget.get_allocation();
    x += place.get_x();
    y += place.get_y();
  }
  return Xdotool("windowactivate --sync " + std::to_string(GDK_WINDOW_XID(window.get_window()->gobj()))) ==
             0 &&
         Xdotool("mousemove " + std::to_string(x + widget.get_allocated_width() / 2) + " " +
                 std::to_string(y + widget.get_allocated_height() / 2) + " click " +
                 std::to_string(button)) == 0;
}

}  // namespace testing_support
