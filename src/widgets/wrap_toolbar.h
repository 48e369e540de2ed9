#pragma once

#include <gtkmm/container.h>

#include <vector>

#include "widgets/toolbar_rows.h"

namespace widgets {

// The toolbar that lays its items out in rows itself, breaking where an item does not fit, and
// lays them out again whenever its width changes; its height follows the rows (height for width).
// The items stay owned by the caller.
class WrapToolbar : public Gtk::Container {
 public:
  WrapToolbar();
  WrapToolbar(const WrapToolbar&) = delete;
  WrapToolbar& operator=(const WrapToolbar&) = delete;
  ~WrapToolbar() override;

  // Items keep the width given, whatever their content asks for: labels inside are ellipsized
  // rather than widen the item.
  void AppendItem(Gtk::Widget& item, int width, bool separator);

  // The rows of the last allocation (item indexes count every appended item).
  const ToolbarLayout& CurrentLayout() const { return layout_; }

 protected:
  GType child_type_vfunc() const override;
  void on_add(Gtk::Widget* child) override;
  void on_remove(Gtk::Widget* child) override;
  void forall_vfunc(gboolean include_internals, GtkCallback callback, gpointer callback_data) override;

  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum_width, int& natural_width) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum_height,
                                            int& natural_height) const override;
  void get_preferred_height_vfunc(int& minimum_height, int& natural_height) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum_width,
                                            int& natural_width) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  struct Item {
    Gtk::Widget* widget;
    int width;
    bool separator;
  };

  // Hidden items take no room; their indexes in the result are those of `items_`.
  ToolbarLayout LayOut(int width) const;

  std::vector<Item> items_;
  ToolbarLayout layout_;
};

}  // namespace widgets
