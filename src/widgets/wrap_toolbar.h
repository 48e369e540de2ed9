#pragma once

#include <gtkmm/box.h>

namespace widgets {

// The toolbar that lays its items out in rows itself, breaking where an item does not fit.
class WrapToolbar : public Gtk::Box {
 public:
  WrapToolbar();
  // Items keep the width given, whatever their content asks for.
  void AppendItem(Gtk::Widget& item, int width, bool separator);
};

}  // namespace widgets
