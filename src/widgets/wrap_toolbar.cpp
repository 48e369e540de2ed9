#include "widgets/wrap_toolbar.h"

namespace widgets {

// Placeholder: one row until the wrapping layout lands.
WrapToolbar::WrapToolbar() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {}

void WrapToolbar::AppendItem(Gtk::Widget& item, int width, bool) {
  item.set_size_request(width, 24);
  pack_start(item, Gtk::PACK_SHRINK);
}

}  // namespace widgets
