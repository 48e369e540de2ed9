#pragma once

#include <gtkmm/window.h>

#include <memory>

namespace widgets {

// The small film window where Wayland lets no ordinary window place itself or stay above the
// others: the window's content goes into a surface of the layer-shell protocol (zwlr_layer_shell_v1:
// sway, Hyprland, KDE Plasma, labwc, river, Wayfire), in the top layer, anchored to the output's
// bottom-right corner, and the window itself is off the screen until the content goes back. The
// page and its full screen stay as they were: only the widgets move, and WebKit ends a page's full
// screen only when its window leaves the full-screen state, which neither window is in.
class LayerShellCorner {
 public:
  // Whether the display is Wayland and its compositor offers the protocol (a round trip, once).
  static bool Offered();

  explicit LayerShellCorner(Gtk::Window& window);
  LayerShellCorner(const LayerShellCorner&) = delete;
  LayerShellCorner& operator=(const LayerShellCorner&) = delete;
  ~LayerShellCorner();

  // The content, `width` × `height`, in the corner `margin` pixels from the output's edges.
  void Enter(int width, int height, int margin);
  // Off the screen and back, with the window's own hiding and showing (the boss key).
  void Hide();
  void Show();
  // The content back in the window, shown again unless it was hidden with Hide().
  void Leave();
  bool Active() const { return corner_ != nullptr; }
  // The window the content is now shown in: the corner on Enter(), the window again on Leave().
  sigc::signal<void(Gtk::Window&)>& signal_shown_window() { return shown_window_; }

 private:
  Gtk::Window& window_;
  std::unique_ptr<Gtk::Window> corner_;
  bool hidden_ = false;
  bool leaving_ = false;
  sigc::connection window_shown_, keys_;
  sigc::signal<void(Gtk::Window&)> shown_window_;
};

}  // namespace widgets
