#include "Unit3.h"

#include <gtkmm/cssprovider.h>
#include <pangomm/attrlist.h>

TForm3* Form3 = nullptr;

namespace {

// The designed outer size, frame included, and place of the frame's top-left corner.
constexpr int kLeft = 450, kTop = 368, kWidth = 300, kHeight = 190;

}  // namespace

TForm3::TForm3(const std::string& maker_site_url, const std::string& maker_email)
    : Label1("Tivora-万能电影电视软件"),
      Label4(maker_site_url + "  "),
      Button1("确定"),
      Label2("Email:" + maker_email) {
  Form3 = this;
  set_name("Form3");
  set_title("关于软件");
  set_resizable(true);
  // Not transient for the main window: window managers keep a transient window above its
  // parent, and the main window must be able to come in front of this one. A dialog, so that it
  // may take the focus while off the taskbar (some window managers never focus a normal window
  // that skips the taskbar), in a window group of its own (see on_realize).
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  set_skip_taskbar_hint(true);
  set_position(Gtk::WIN_POS_NONE);
  move(kLeft, kTop);
  // A first guess at the client size; the frame is measured once it is known.
  set_default_size(kWidth, kHeight);

  Pango::FontDescription title_font("宋体");
  title_font.set_weight(Pango::WEIGHT_BOLD);
  title_font.set_absolute_size(19 * PANGO_SCALE);
  Pango::AttrList title_attributes;
  auto font_attribute = Pango::Attribute::create_attr_font_desc(title_font);
  title_attributes.insert(font_attribute);
  Label1.set_attributes(title_attributes);

  // Plain text: no markup, no links, nothing to select or focus.
  for (auto [label, name] : {std::pair{&Label1, "Label1"}, {&Label4, "Label4"}, {&Label2, "Label2"}}) {
    label->set_name(name);
    label->set_use_markup(false);
    label->set_use_underline(false);
    label->set_selectable(false);
    label->set_can_focus(false);
    label->set_track_visited_links(false);
  }
  Button1.set_name("Button1");
  Button1.set_use_underline(false);
  Button1.set_size_request(75, 25);
  // The stored 75 x 25 is the button's whole size: no theme padding may stretch it.
  auto button_style = Gtk::CssProvider::create();
  button_style->load_from_data("button { min-height: 0; min-width: 0; padding-top: 0; padding-bottom: 0; }");
  Button1.get_style_context()->add_provider(button_style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  client_.set_name("Form3Client");
  client_.put(Label1, 48, 24);
  client_.put(Label4, 80, 64);
  client_.put(Label2, 80, 88);
  client_.put(Button1, 112, 120);
  add(client_);
  client_.show_all();

  Button1.signal_clicked().connect([this] { Button1Click(&Button1); });
  set_focus(Button1);
}

TForm3::~TForm3() {
  // Unmapped while its controls still exist, as the main window is.
  hide();
  if (Form3 == this) Form3 = nullptr;
  // The components go before the window: it must not keep pointing at its focus.
  unset_focus();
  remove();
}

void TForm3::Close() { hide(); }

void TForm3::Button1Click(Gtk::Widget*) { Close(); }

void TForm3::on_realize() {
  Gtk::Window::on_realize();
  // A group of its own: a dialog without a parent would otherwise belong to every window of the
  // program's group, and window managers keep such a dialog above all of them.
  get_window()->set_group(get_window());
}

void TForm3::on_show() {
  if (left_at_) {
    move(left_at_->x, left_at_->y);
    resize(left_at_->width, left_at_->height);
  }
  Button1.grab_focus();
  Gtk::Window::on_show();
}

void TForm3::on_hide() {
  // Still mapped here: the place and size are those the user left it at.
  if (get_realized() && get_mapped()) {
    Geometry geometry{};
    get_position(geometry.x, geometry.y);
    get_size(geometry.width, geometry.height);
    left_at_ = geometry;
  }
  Gtk::Window::on_hide();
}

bool TForm3::on_map_event(GdkEventAny* event) {
  const bool handled = Gtk::Window::on_map_event(event);
  if (!outer_size_set_) {
    outer_size_set_ = true;
    // The designed size includes the frame the window manager draws around the client area.
    GdkRectangle frame{};
    gdk_window_get_frame_extents(get_window()->gobj(), &frame);
    int width = 0, height = 0;
    get_size(width, height);
    const int frame_width = frame.width - width, frame_height = frame.height - height;
    if (frame_width > 0 || frame_height > 0) resize(kWidth - frame_width, kHeight - frame_height);
  }
  return handled;
}

bool TForm3::on_delete_event(GdkEventAny*) {
  // The close box, the window menu's Close and Alt+F4 only hide it.
  Close();
  return true;
}
