/*
 * Makes a greyed copy of a picture once, at construction, and swaps between it and the original
 * when the widget's state flags change.
 */
#include "widgets/picture.h"

namespace widgets {

void GreyOut(std::uint8_t* pixels, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      // Rec. 601 luma, then halfway to a light grey so that dark pictures do not turn black.
      const int luma = (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000;
      // Black gives 88 and white 215, so the result stays within a byte.
      const auto grey = static_cast<std::uint8_t>((luma + 176) / 2);
      p[0] = p[1] = p[2] = grey;
      p[3] = static_cast<std::uint8_t>(p[3] / 2);
    }
  }
}

StatePicture::StatePicture(const Glib::RefPtr<Gdk::Pixbuf>& picture) : normal_(picture) {
  // Gives a new pixbuf with alpha, so normal_ is untouched and GreyOut() has its four bytes a
  // pixel.
  auto copy = picture->add_alpha(false, 0, 0, 0);
  GreyOut(copy->get_pixels(), copy->get_width(), copy->get_height(), copy->get_rowstride());
  disabled_ = copy;
  ShowForState();
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { ShowForState(); });
}

void StatePicture::ShowForState() {
  const bool insensitive = (get_state_flags() & Gtk::STATE_FLAG_INSENSITIVE) != Gtk::StateFlags(0);
  const auto& wanted = insensitive ? disabled_ : normal_;
  if (get_pixbuf() != wanted) set(wanted);
}

}  // namespace widgets
