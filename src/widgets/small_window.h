#pragma once

#include <gtkmm/window.h>

namespace widgets {

struct Place {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Place&) const = default;
};

// The small film window on a monitor: about a quarter of the monitor's width at the film's aspect,
// its frame (`frame_width`, `frame_height`: what the window manager adds around the content) at the
// bottom right of the work area with a small margin, never larger than the work area allows. The
// place is the frame's top-left corner; the size is the content's.
Place SmallWindowPlace(const Place& monitor, const Place& work_area, double aspect, int frame_width,
                       int frame_height);

constexpr int kSmallWindowMargin = 16;
constexpr int kSmallWindowMinWidth = 240;

// Makes a window the small film window and gives it back as it was. The window keeps its frame,
// which moves it, resizes it (at the film's aspect) and closes it on every window manager and
// Wayland compositor alike; what is shown inside and the window's layering are its owner's.
class SmallWindowFrame {
 public:
  explicit SmallWindowFrame(Gtk::Window& window) : window_(window) {}
  SmallWindowFrame(const SmallWindowFrame&) = delete;
  SmallWindowFrame& operator=(const SmallWindowFrame&) = delete;
  ~SmallWindowFrame() { settle_.disconnect(); }

  // Notes the window's place, size and maximised state, then makes it small at the bottom right of
  // the work area of the monitor it is on.
  void Shrink(double aspect);
  // Notes where the small window is before it is withdrawn, and puts it there again before it is
  // shown: a window manager places a window that comes back as it places a new one.
  void NotePlace();
  void PutBack();
  // The window as it was before Shrink().
  void Restore();
  bool IsSmall() const { return small_; }
  // The place and size Restore() gives back.
  const Place& Before() const { return before_; }

 private:
  // Asks for the place until the window has its size (a few tries).
  void SettleAt(const Place& place);
  bool Settle();
  static constexpr int kSettleTries = 14;

  Gtk::Window& window_;
  bool small_ = false;
  bool was_maximized_ = false;
  Place before_;
  Place hidden_;
  Place wanted_;
  int settle_tries_ = 0;
  sigc::connection settle_;
};

}  // namespace widgets
