#include "widgets/small_window.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace widgets {

Place SmallWindowPlace(const Place& monitor, const Place& work_area, double aspect, int frame_width,
                       int frame_height) {
  if (!(aspect > 0)) aspect = 16.0 / 9.0;
  const int room_width = std::max(1, work_area.width - 2 * kSmallWindowMargin - frame_width);
  const int room_height = std::max(1, work_area.height - 2 * kSmallWindowMargin - frame_height);
  double width = std::max(monitor.width / 4.0, double(kSmallWindowMinWidth));
  // No taller than half the work area: a portrait film stays a corner window.
  width = std::min({width, double(room_width), room_height / 2.0 * aspect});
  width = std::max(width, 1.0);
  Place place;
  place.width = int(std::lround(width));
  place.height = std::max(1, int(std::lround(width / aspect)));
  place.x =
      std::max(work_area.x, work_area.x + work_area.width - kSmallWindowMargin - frame_width - place.width);
  place.y = std::max(work_area.y,
                     work_area.y + work_area.height - kSmallWindowMargin - frame_height - place.height);
  return place;
}

void SmallWindowFrame::Shrink(double aspect) {
  auto gdk_window = window_.get_window();
  if (!small_) {
    was_maximized_ = gdk_window && (gdk_window->get_state() & Gdk::WINDOW_STATE_MAXIMIZED);
    window_.get_position(before_.x, before_.y);
    window_.get_size(before_.width, before_.height);
  }
  small_ = true;
  if (was_maximized_) window_.unmaximize();

  Place monitor{0, 0, 1280, 800}, work_area = monitor;
  int frame_width = 0, frame_height = 0;
  if (gdk_window) {
    if (auto screen_monitor = window_.get_display()->get_monitor_at_window(gdk_window)) {
      Gdk::Rectangle area;
      screen_monitor->get_geometry(area);
      monitor = {area.get_x(), area.get_y(), area.get_width(), area.get_height()};
      screen_monitor->get_workarea(area);
      work_area = {area.get_x(), area.get_y(), area.get_width(), area.get_height()};
    }
    Gdk::Rectangle frame;
    gdk_window->get_frame_extents(frame);
    frame_width = std::max(0, frame.get_width() - window_.get_width());
    frame_height = std::max(0, frame.get_height() - window_.get_height());
  }
  const Place place = SmallWindowPlace(monitor, work_area, aspect, frame_width, frame_height);

  hidden_ = place;
  gtk_window_set_geometry_hints(window_.gobj(), nullptr, nullptr, GdkWindowHints(0));
  window_.resize(place.width, place.height);
  window_.move(place.x, place.y);
  // Now and then the window manager's answer to the window's last change still stood when this
  // went out, and the size was lost: it is asked again until it holds, and only then does the
  // frame keep the film's shape.
  SettleAt(place);
}

bool SmallWindowFrame::Settle() {
  int width = 0, height = 0;
  window_.get_size(width, height);
  const bool there = std::abs(width - wanted_.width) <= 1 && std::abs(height - wanted_.height) <= 1;
  if (!there && ++settle_tries_ < kSettleTries) {
    // GTK sends nothing for a size it asked for last, even one the window manager never gave (its
    // late answer to an earlier request, or a size it took for the window's least): the window
    // itself is asked.
    window_.resize(wanted_.width, wanted_.height);
    window_.move(wanted_.x, wanted_.y);
    if (auto gdk_window = window_.get_window())
      gdk_window->move_resize(wanted_.x, wanted_.y, wanted_.width, wanted_.height);
    return true;
  }
  if (!small_) return false;
  // Resizing by the frame keeps the film's shape; a window of a few pixels is of no use.
  GdkGeometry hints{};
  hints.min_aspect = hints.max_aspect = double(wanted_.width) / wanted_.height;
  hints.min_width = std::min(wanted_.width, 160);
  hints.min_height = std::max(1, int(std::lround(hints.min_width / hints.min_aspect)));
  window_.set_geometry_hints(window_, hints, Gdk::HINT_ASPECT | Gdk::HINT_MIN_SIZE);
  return false;
}

void SmallWindowFrame::SettleAt(const Place& place) {
  wanted_ = place;
  settle_tries_ = 0;
  settle_.disconnect();
  settle_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &SmallWindowFrame::Settle), 150);
}

void SmallWindowFrame::NotePlace() {
  if (!small_) return;
  window_.get_position(hidden_.x, hidden_.y);
  window_.get_size(hidden_.width, hidden_.height);
}

void SmallWindowFrame::PutBack() {
  if (!small_) return;
  window_.resize(hidden_.width, hidden_.height);
  window_.move(hidden_.x, hidden_.y);
}

void SmallWindowFrame::Restore() {
  if (!small_) return;
  small_ = false;
  settle_.disconnect();
  gtk_window_set_geometry_hints(window_.gobj(), nullptr, nullptr, GdkWindowHints(0));
  window_.resize(before_.width, before_.height);
  window_.move(before_.x, before_.y);
  // A withdrawn window is placed when it is shown again, by its owner.
  if (was_maximized_ || !window_.get_mapped()) {
    if (was_maximized_) window_.maximize();
    return;
  }
  // The size is lost the same way on the way back (openbox: one run in three), the window then
  // left at the least size its menu and toolbar need.
  SettleAt(before_);
}

}  // namespace widgets
