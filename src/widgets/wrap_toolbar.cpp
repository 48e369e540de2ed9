#include "widgets/wrap_toolbar.h"

#include <gtkmm/label.h>

#include <algorithm>

namespace widgets {

namespace {

// Labels ellipsize, so that a wide font shortens the caption instead of widening the item.
void EllipsizeLabels(Gtk::Widget& widget) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    return;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) EllipsizeLabels(*child);
  }
}

}  // namespace

WrapToolbar::WrapToolbar() : Glib::ObjectBase("WrapToolbar") {
  set_has_window(false);
  set_redraw_on_allocate(true);
}

WrapToolbar::~WrapToolbar() {
  // Items outlive the toolbar only as the caller's objects: let them go without a parent.
  for (const Item& item : items_) item.widget->unparent();
  items_.clear();
}

void WrapToolbar::AppendItem(Gtk::Widget& item, int width, bool separator) {
  items_.push_back({&item, std::max(width, 0), separator});
  EllipsizeLabels(item);
  item.set_parent(*this);
  queue_resize();
}

GType WrapToolbar::child_type_vfunc() const { return Gtk::Widget::get_base_type(); }

void WrapToolbar::on_add(Gtk::Widget* child) {
  int minimum = 0, natural = 0;
  child->get_preferred_width(minimum, natural);
  AppendItem(*child, natural, false);
}

void WrapToolbar::on_remove(Gtk::Widget* child) {
  auto it =
      std::find_if(items_.begin(), items_.end(), [child](const Item& item) { return item.widget == child; });
  if (it == items_.end()) return;
  const bool was_visible = child->get_visible();
  items_.erase(it);
  child->unparent();
  if (was_visible) queue_resize();
}

void WrapToolbar::forall_vfunc(gboolean, GtkCallback callback, gpointer callback_data) {
  // The callback may remove the item it is given.
  const auto items = items_;
  for (const Item& item : items) callback(item.widget->gobj(), callback_data);
}

ToolbarLayout WrapToolbar::LayOut(int width) const {
  std::vector<ToolbarItem> shown;
  std::vector<std::size_t> index;
  for (std::size_t k = 0; k < items_.size(); ++k) {
    if (!items_[k].widget->get_visible()) continue;
    shown.push_back({items_[k].width, items_[k].separator});
    index.push_back(k);
  }
  ToolbarLayout compact = LayOutToolbar(shown, width);
  ToolbarLayout result;
  result.height = compact.height;
  result.places.resize(items_.size());
  for (std::size_t k = 0; k < index.size(); ++k) result.places[index[k]] = compact.places[k];
  for (const ToolbarRow& row : compact.rows)
    result.rows.push_back({index[row.first], index[row.last], row.gap});
  return result;
}

Gtk::SizeRequestMode WrapToolbar::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void WrapToolbar::get_preferred_width_vfunc(int& minimum_width, int& natural_width) const {
  // Narrowest: the widest item alone in its row; widest: every item in one row.
  minimum_width = natural_width = 0;
  for (const Item& item : items_) {
    if (!item.widget->get_visible()) continue;
    minimum_width = std::max(minimum_width, item.width);
    natural_width += item.width;
  }
}

void WrapToolbar::get_preferred_height_for_width_vfunc(int width, int& minimum_height,
                                                       int& natural_height) const {
  minimum_height = natural_height = LayOut(width).height;
}

void WrapToolbar::get_preferred_height_vfunc(int& minimum_height, int& natural_height) const {
  int minimum_width = 0, natural_width = 0;
  get_preferred_width_vfunc(minimum_width, natural_width);
  minimum_height = LayOut(minimum_width).height;
  natural_height = LayOut(natural_width).height;
}

void WrapToolbar::get_preferred_width_for_height_vfunc(int, int& minimum_width, int& natural_width) const {
  get_preferred_width_vfunc(minimum_width, natural_width);
}

void WrapToolbar::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  layout_ = LayOut(allocation.get_width());
  for (std::size_t k = 0; k < items_.size(); ++k) {
    Gtk::Widget& widget = *items_[k].widget;
    if (!widget.get_visible()) continue;
    const ToolbarPlace& place = layout_.places[k];
    // Measured before every allocation, as the toolkit requires; a child that cannot shrink to
    // its place (a theme with wide borders) gets its minimum rather than a broken allocation.
    int min_width = 0, nat_width = 0, min_height = 0, nat_height = 0;
    widget.get_preferred_width(min_width, nat_width);
    const int child_width = std::max(place.width, min_width);
    widget.get_preferred_height_for_width(child_width, min_height, nat_height);
    Gtk::Allocation child(allocation.get_x() + place.x, allocation.get_y() + place.y, child_width,
                          std::max(place.height, min_height));
    widget.size_allocate(child);
    // A separator that ends its row has become the gap under it.
    widget.set_child_visible(!place.wraps);
  }
}

bool WrapToolbar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int width = get_allocated_width();
  const int height = get_allocated_height();
  auto style = get_style_context();
  style->render_background(cr, 0, 0, width, height);
  // The etched edge line along the top: a shadow over a highlight.
  cr->save();
  cr->set_line_width(1.0);
  cr->set_source_rgba(0, 0, 0, 0.25);
  cr->move_to(0, 0.5);
  cr->line_to(width, 0.5);
  cr->stroke();
  cr->set_source_rgba(1, 1, 1, 0.85);
  cr->move_to(0, 1.5);
  cr->line_to(width, 1.5);
  cr->stroke();
  cr->restore();
  return Gtk::Container::on_draw(cr);
}

}  // namespace widgets
