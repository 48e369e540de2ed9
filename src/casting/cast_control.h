#pragma once

#include <gtkmm/overlay.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "cast/cast.h"
#include "widgets/cast_bar.h"
#include "widgets/cast_chooser.h"

namespace casting {

// Where TVs are looked for and how long the chooser waits before it says none was found; only tests
// change these.
struct CastOptions {
  cast::FinderOptions finder;
  std::chrono::milliseconds none_wait = widgets::CastChooser::kNoneWait;
};

// 投屏 as the window sees it: the chooser, the bar over the page, the TV's session, and the page's
// film paused while the TV plays it and going on from the TV's position when the cast ends. Nothing
// goes on the network before the first Ask().
class CastControl {
 public:
  // The bar goes over `area` (the page); the chooser over `window`, and it goes when the window hides.
  CastControl(Gtk::Window& window, Gtk::Overlay& area, browser::Browser& browser, CastOptions options = {});
  CastControl(const CastControl&) = delete;
  CastControl& operator=(const CastControl&) = delete;
  ~CastControl();

  // "投屏" was chosen: the chooser, or with a cast running, the same TV switched to this film.
  void Ask();
  // The program ends: the TV's film stops before this returns (within the session's own limit).
  void EndNow();

  bool Casting() const { return session_ != nullptr; }
  // The boss key: the TV pauses with the window's hiding, and goes on once it is back.
  void PauseForHiding();
  void ResumeAfterHiding();
  // A cast has begun (a TV was chosen) or ended, for the window's presentation.
  std::function<void(bool)> casting_changed;

  // For tests.
  widgets::CastChooser& Chooser() { return chooser_; }
  widgets::CastBar& Bar() { return bar_; }
  cast::Session* Session() { return session_.get(); }
  const std::optional<browser::CastFilm>& Pending() const { return film_; }

 private:
  void Found(std::optional<browser::CastFilm> film);
  void OpenChooser();
  void Chosen(const std::string& id);
  void Begin();
  void StateChanged(const cast::Status& status);
  void End();
  void Finish(std::optional<double> position);
  void Retire();

  Gtk::Window& window_;
  browser::Browser& browser_;
  CastOptions options_;
  widgets::CastChooser chooser_;
  widgets::CastBar bar_;
  std::unique_ptr<cast::Finder> finder_;
  std::unique_ptr<cast::Session> session_;
  std::vector<std::unique_ptr<cast::Session>> retired_;  // ended in their own callbacks
  std::optional<browser::CastFilm> film_;                // to be cast once a TV is chosen
  std::string last_tv_;                                  // chosen last in this run: first in the chooser
  bool page_paused_ = false;                             // the page's film waits for the TV's end
  bool paused_by_hiding_ = false;
  bool resume_when_paused_ = false;
  std::vector<sigc::connection> connections_;
};

}  // namespace casting
