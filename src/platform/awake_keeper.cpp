/*
 * Keeps an idle inhibitor held while a film plays with sound in a window that is shown and not
 * minimised. Window signals and SetPlayingAudio write into one shared state, and Update then asks
 * NextAwakeStep what to do and carries it out. LetGo is the one way a hold ends, whether at once,
 * after the grace, on a change of window or for good.
 */
#include <glibmm/main.h>

#include "platform/idle_inhibit.h"

namespace platform {

AwakeStep NextAwakeStep(bool holding, const WatchState& state) {
  const bool wanted = state.playing_audio && state.shown && !state.minimised;
  if (wanted) return holding ? AwakeStep::Keep : AwakeStep::Hold;
  if (!holding) return AwakeStep::Keep;
  // Sound that stops in a visible window may soon return, so the hold lingers; a hidden or
  // minimised window loses it at once.
  return state.shown && !state.minimised ? AwakeStep::ReleaseSoon : AwakeStep::Release;
}

AwakeKeeper::AwakeKeeper(IdleInhibitor& inhibitor, Gtk::Window& window) : inhibitor_(inhibitor) {
  Watch(window);
}

void AwakeKeeper::Watch(Gtk::Window& window) {
  shown_.disconnect();
  hidden_.disconnect();
  window_state_.disconnect();
  window_ = &window;
  // The signals tell only of later changes, so the present state is read here. A window not yet
  // realized has no GDK window and counts as not minimised.
  state_.shown = window.get_visible();
  const auto gdk_window = window.get_window();
  state_.minimised = gdk_window && (gdk_window->get_state() & Gdk::WINDOW_STATE_ICONIFIED);
  shown_ = window.signal_show().connect([this] {
    state_.shown = true;
    Update();
  });
  hidden_ = window.signal_hide().connect([this] {
    state_.shown = false;
    Update();
  });
  window_state_ = window.signal_window_state_event().connect(
      [this](GdkEventWindowState* event) {
        state_.minimised = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
        Update();
        // False lets the window's other handlers see the event too.
        return false;
      },
      false);
}

void AwakeKeeper::Follow(Gtk::Window& window) {
  if (&window == window_) return;
  // The hold belongs to the old window (on Wayland, to its surface).
  LetGo();
  Watch(window);
  // Takes the hold anew for the new window if sound is still playing.
  Update();
}

AwakeKeeper::~AwakeKeeper() {
  shown_.disconnect();
  hidden_.disconnect();
  window_state_.disconnect();
  Release();
}

void AwakeKeeper::SetPlayingAudio(bool playing) {
  state_.playing_audio = playing;
  Update();
}

void AwakeKeeper::Release() {
  // Makes each later Update do nothing, so no signal can take the hold again.
  released_for_good_ = true;
  LetGo();
}

void AwakeKeeper::Update() {
  if (released_for_good_) return;
  switch (NextAwakeStep(holding_, state_)) {
    case AwakeStep::Hold:
      holding_ = true;
      inhibitor_.Inhibit(*window_, "正在播放影片");
      break;
    case AwakeStep::Keep:
      // The sound came back within the grace: the hold goes on.
      if (holding_) grace_.disconnect();
      break;
    case AwakeStep::Release:
      LetGo();
      break;
    case AwakeStep::ReleaseSoon:
      // A grace already running is not restarted, so repeated updates cannot prolong the hold.
      if (!grace_.connected())
        grace_ = Glib::signal_timeout().connect(
            [this] {
              LetGo();
              return false;
            },
            kReleaseGraceMs);
      break;
  }
}

void AwakeKeeper::LetGo() {
  grace_.disconnect();
  // Pairs each Uninhibit with one Inhibit, however often this is called.
  if (!holding_) return;
  holding_ = false;
  inhibitor_.Uninhibit();
}

}  // namespace platform
