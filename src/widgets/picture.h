#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/image.h>

#include <cstdint>

namespace widgets {

// Turns RGBA pixels (8 bits a channel, rows `stride` bytes apart) into their disabled look:
// grey, lightened and half transparent, so that a disabled button's picture reads as unavailable
// on any background.
void GreyOut(std::uint8_t* pixels, int width, int height, int stride);

// A picture that shows its greyed copy while its widget is insensitive.
class StatePicture : public Gtk::Image {
 public:
  explicit StatePicture(const Glib::RefPtr<Gdk::Pixbuf>& picture);

  const Glib::RefPtr<Gdk::Pixbuf>& normal() const { return normal_; }
  const Glib::RefPtr<Gdk::Pixbuf>& disabled() const { return disabled_; }

 private:
  void ShowForState();

  Glib::RefPtr<Gdk::Pixbuf> normal_;
  Glib::RefPtr<Gdk::Pixbuf> disabled_;
};

}  // namespace widgets
