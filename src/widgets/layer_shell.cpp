#include "widgets/layer_shell.h"

#include <gdk/gdkwayland.h>
#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <glibmm/main.h>
#include <gtk-layer-shell.h>

namespace widgets {

bool LayerShellCorner::Offered() {
  static const bool offered = [] {
    auto* display = gdk_display_get_default();
    return display && GDK_IS_WAYLAND_DISPLAY(display) && gtk_layer_is_supported();
  }();
  return offered;
}

LayerShellCorner::LayerShellCorner(Gtk::Window& window) : window_(window) {}

LayerShellCorner::~LayerShellCorner() {
  // The content is the window's own widgets, which must not go down with the corner; the window is
  // on its way out, so it is not shown again.
  hidden_ = true;
  shown_window_.clear();
  Leave();
}

void LayerShellCorner::Enter(int width, int height, int margin) {
  if (Active() || !window_.get_child()) return;
  corner_ = std::make_unique<Gtk::Window>();
  GtkWindow* corner = corner_->gobj();
  corner_->set_title(window_.get_title());
  // Widget names and the skin's rules address the window by its name.
  corner_->set_name(window_.get_name());
  gtk_layer_init_for_window(corner);
  gtk_layer_set_namespace(corner, "tivora-small-window");
  gtk_layer_set_layer(corner, GTK_LAYER_SHELL_LAYER_TOP);
  gtk_layer_set_anchor(corner, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
  gtk_layer_set_anchor(corner, GTK_LAYER_SHELL_EDGE_BOTTOM, TRUE);
  gtk_layer_set_margin(corner, GTK_LAYER_SHELL_EDGE_RIGHT, margin);
  gtk_layer_set_margin(corner, GTK_LAYER_SHELL_EDGE_BOTTOM, margin);
  // Keys only once the user clicks into it: a film in the corner must not take the typing away
  // from the window the user works in. Before version 4 of the protocol there is no such mode, and
  // the player's own controls still take the pointer.
  if (gtk_layer_get_protocol_version() >= 4)
    gtk_layer_set_keyboard_mode(corner, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  if (auto gdk_window = window_.get_window())
    if (auto monitor = window_.get_display()->get_monitor_at_window(gdk_window))
      gtk_layer_set_monitor(corner, monitor->gobj());
  gtk_widget_set_size_request(GTK_WIDGET(corner), width, height);

  // The window's own keys (the small window's and the boss key's) go on working in the corner.
  keys_ = corner_->signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        return bool(gtk_widget_event(GTK_WIDGET(window_.gobj()), (GdkEvent*)event));
      },
      false);

  Gtk::Widget* content = window_.get_child();
  content->reference();
  window_.remove();
  corner_->add(*content);
  content->unreference();

  // Whatever shows the window while the content is in the corner (the boss key, a launch that
  // presents it) finds it empty: the corner is what is shown then.
  window_shown_ = window_.signal_show().connect([this] {
    if (!Active() || leaving_) return;
    window_.hide();
    if (!hidden_) corner_->show();
  });
  window_.hide();
  hidden_ = false;
  corner_->show();
  content->child_focus(Gtk::DIR_TAB_FORWARD);
  shown_window_.emit(*corner_);
}

void LayerShellCorner::Hide() {
  if (!Active()) return;
  hidden_ = true;
  corner_->hide();
}

void LayerShellCorner::Show() {
  if (!Active()) return;
  hidden_ = false;
  corner_->show();
}

void LayerShellCorner::Leave() {
  if (!Active()) return;
  window_shown_.disconnect();
  keys_.disconnect();
  corner_->hide();
  if (Gtk::Widget* content = corner_->get_child()) {
    content->reference();
    corner_->remove();
    window_.add(*content);
    content->unreference();
  }
  // Left from the corner's own key handler (Esc), which is still running: gone once it has returned.
  Glib::signal_idle().connect_once([corner = corner_.release()] { delete corner; });
  leaving_ = true;
  if (!hidden_) window_.present();
  leaving_ = false;
  hidden_ = false;
  shown_window_.emit(window_);
}

}  // namespace widgets
