#pragma once

#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <memory>
#include <string>

namespace platform {

// What decides whether the screen is kept awake for the window.
struct WatchState {
  bool playing_audio = false;  // the page plays sound
  bool shown = false;          // not hidden (the boss key)
  bool minimised = false;
};

enum class AwakeStep {
  Hold,         // ask the desktop to keep the screen awake
  Release,      // let it go now
  ReleaseSoon,  // let it go unless the sound is back within kReleaseGraceMs
  Keep,         // as it is
};
// The screen stays awake while a shown window plays sound. Hiding or minimising lets go at once;
// the sound stopping lets go after a short grace, for the gap between two films or a seek.
AwakeStep NextAwakeStep(bool holding, const WatchState& state);
constexpr int kReleaseGraceMs = 3000;

// Asks the desktop to keep the screen from going idle while a window is watched.
class IdleInhibitor {
 public:
  virtual ~IdleInhibitor() = default;
  // Neither waits for the desktop's answer; a service that is missing or refuses is skipped.
  virtual void Inhibit(Gtk::Window& window, const std::string& reason) = 0;
  virtual void Uninhibit() = 0;
};

// The real one: org.freedesktop.ScreenSaver (KDE, Xfce, Cinnamon, MATE), the GNOME session manager,
// and on Wayland the compositor's idle-inhibit protocol (sway, Hyprland).
std::unique_ptr<IdleInhibitor> CreateDesktopIdleInhibitor();

// Keeps the screen awake while the window plays sound: it follows the window's showing, hiding and
// minimising itself, and is told of the sound.
class AwakeKeeper {
 public:
  AwakeKeeper(IdleInhibitor& inhibitor, Gtk::Window& window);
  AwakeKeeper(const AwakeKeeper&) = delete;
  AwakeKeeper& operator=(const AwakeKeeper&) = delete;
  ~AwakeKeeper();

  void SetPlayingAudio(bool playing);
  // Follows another window from now on: the one the film is on the screen in (the small window,
  // where it is a window of its own). A hold moves with it.
  void Follow(Gtk::Window& window);
  // For the program's end: lets go at once and holds no more.
  void Release();
  bool Holding() const { return holding_; }

 private:
  void Update();
  void LetGo();
  void Watch(Gtk::Window& window);

  IdleInhibitor& inhibitor_;
  Gtk::Window* window_ = nullptr;
  WatchState state_;
  bool holding_ = false;
  bool released_for_good_ = false;
  sigc::connection grace_, shown_, hidden_, window_state_;
};

}  // namespace platform
