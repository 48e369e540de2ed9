#pragma once

#include <gtkmm/widget.h>
#include <sigc++/signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "browser/cast_rules.h"
#include "browser/command_state.h"
#include "browser/download_rules.h"

namespace browser {

// A browser operation that failed; the text is what the error report shows.
class BrowserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the web view keeps what sites store: cookies, local storage and IndexedDB under `data`,
// the HTTP cache under `cache`. Left empty, nothing is kept beyond the session.
struct WebDataFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
};

// How long a page may take to begin its answer before its load counts as failed, and the unit the
// waits between automatic tries at a failed page are counted in (5, 10, 20, 30, 60 of them). Only
// tests change these.
struct LoadTimings {
  std::chrono::milliseconds answer_wait = std::chrono::seconds(30);
  std::chrono::milliseconds retry_unit = std::chrono::seconds(1);
};

// The embedded web view as the windows see it: its operations and events, no WebKit types.
class Browser {
 public:
  virtual ~Browser() = default;

  virtual void Navigate(const std::string& url) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Stop() = 0;
  virtual void Refresh() = 0;

  // Whether the window shows the view. A failed page is not tried again while the window is hidden
  // or minimised; shown again, it is tried at once.
  virtual void SetShown(bool shown) = 0;

  // The address of the page shown, empty before the first load.
  virtual std::string CurrentUrl() const = 0;
  virtual bool IsLoading() const = 0;
  virtual Gtk::Widget& widget() = 0;

  // (Command, Enable): raised for back and forward after every committed load and whenever either
  // becomes possible or impossible. Enable is 0 for false, any other value for true.
  using CommandStateSignal = sigc::signal<void(int, std::uint16_t)>;
  CommandStateSignal& signal_command_state_change() { return command_state_; }

  // ---- Watching ----

  // Ends a page's full screen, as the page's own exit button would.
  virtual void LeaveFullScreen() = 0;
  // Notes what is full screen on the page now, for ResumeFullScreen(): withdrawing the window
  // ends the page's full screen, so this comes before.
  virtual void RememberFullScreen() = 0;
  // Takes what RememberFullScreen() noted back to full screen, as the user's own action. If the
  // page has yet to carry out that exit, it goes back once the exit is through, within
  // kFullScreenExitWaitMs.
  virtual void ResumeFullScreen() = 0;
  static constexpr int kFullScreenExitWaitMs = 3000;
  virtual void SetMuted(bool muted) = 0;
  virtual bool IsMuted() const = 0;
  // 1.0 is the page's own size.
  virtual void SetZoomLevel(double level) = 0;
  virtual double ZoomLevel() const = 0;

  // True when a page has gone full screen, false when it has left it.
  using FullScreenSignal = sigc::signal<void(bool)>;
  FullScreenSignal& signal_full_screen() { return full_screen_; }
  // A page asks for a new window (a link to "_blank", window.open): the address, and whether the
  // user's click led to it. The view opens nothing itself.
  using NewWindowSignal = sigc::signal<void(const std::string&, bool)>;
  NewWindowSignal& signal_new_window() { return new_window_; }
  // Whether a page is loading, and how far it has got (0 to 1).
  using ProgressSignal = sigc::signal<void(bool, double)>;
  ProgressSignal& signal_progress() { return progress_; }
  // False when the page's process stops answering, true when it answers again or was replaced.
  using ResponsiveSignal = sigc::signal<void(bool)>;
  ResponsiveSignal& signal_responsive() { return responsive_; }

  // The page shown is gone: another one has been committed (false), or its process has ended
  // (true). Told once every part of the view has let go of the old page.
  using PageGoneSignal = sigc::signal<void(bool)>;
  PageGoneSignal& signal_page_gone() { return page_gone_; }

  // ---- Small window ----

  // Takes the film that plays (the one the context menu was opened on, when its item asked; else the
  // largest playing) to the small window: its player's box goes full screen within the view alone,
  // and signal_small_window() tells the window. Where no film plays, nothing happens.
  virtual void EnterSmallWindow() = 0;
  // Takes the page out of the small window's full screen.
  virtual void LeaveSmallWindow() = 0;
  // (entering, the film's width over its height): the page has put the film's box full screen for the
  // small window, or has left it of its own accord (its button, a double click). A page gone is
  // told by signal_page_gone() alone.
  using SmallWindowSignal = sigc::signal<void(bool, double)>;
  SmallWindowSignal& signal_small_window() { return small_window_; }
  // The page's context menu item "小窗播放" or "退出小窗" was chosen.
  using SmallWindowAskedSignal = sigc::signal<void()>;
  SmallWindowAskedSignal& signal_small_window_asked() { return small_window_asked_; }

  // ---- Casting to a TV ----

  // The film to cast, with what its stream needs (the page's address, cookies, user agent, title,
  // where the film is): the one the context menu's "投屏" was opened on, or else the largest playing
  // in any frame. Nullopt when none plays or the page gave nothing a TV could fetch.
  virtual void FindCastFilm(std::function<void(std::optional<CastFilm>)> found) = 0;
  // The film last found, in whichever frame it is; nothing where it has gone with its page.
  virtual void PauseCastFilm() = 0;
  virtual void ResumeCastFilm(double position) = 0;
  // The page's context menu item "投屏" was chosen.
  using CastAskedSignal = sigc::signal<void()>;
  CastAskedSignal& signal_cast_asked() { return cast_asked_; }

  // ---- Downloads and sound ----

  // A download that the user's click started asks where to go: its number and the name to suggest.
  // Downloads that a page starts on its own are stopped before anything is written.
  using DownloadOfferSignal = sigc::signal<void(int, const std::string&)>;
  DownloadOfferSignal& signal_download_offer() { return download_offer_; }
  // Writes the offered download beside `file` under a hidden name, moved to `file` once whole.
  virtual void SaveDownload(int id, const std::filesystem::path& file) = 0;
  // Stops a download, offered or running; nothing of it stays on disk.
  virtual void CancelDownload(int id) = 0;
  // Stops every download at once, for the orderly end.
  virtual void CancelAllDownloads() = 0;
  // For the orderly end: a page that does not answer at once has its web process ended with the
  // program, not left behind for WebKit's watchdog.
  virtual void EndStuckPage() = 0;
  // (number, bytes received, bytes announced or 0 when unknown)
  using DownloadProgressSignal = sigc::signal<void(int, std::uint64_t, std::uint64_t)>;
  DownloadProgressSignal& signal_download_progress() { return download_progress_; }
  // (number, how it ended: the file it was saved as, or else the download's name and why it failed)
  using DownloadEndSignal = sigc::signal<void(int, const DownloadEnding&)>;
  DownloadEndSignal& signal_download_end() { return download_end_; }
  // Whether the page plays sound now (playing, with sound on); raised when that changes.
  virtual bool IsPlayingAudio() const = 0;
  using PlayingAudioSignal = sigc::signal<void(bool)>;
  PlayingAudioSignal& signal_playing_audio() { return playing_audio_; }

 protected:
  DownloadOfferSignal download_offer_;
  DownloadProgressSignal download_progress_;
  DownloadEndSignal download_end_;
  PlayingAudioSignal playing_audio_;
  CommandStateSignal command_state_;
  FullScreenSignal full_screen_;
  NewWindowSignal new_window_;
  ProgressSignal progress_;
  ResponsiveSignal responsive_;
  PageGoneSignal page_gone_;
  SmallWindowSignal small_window_;
  SmallWindowAskedSignal small_window_asked_;
  CastAskedSignal cast_asked_;
};

// The real one, over WebKitGTK, keeping site data in the given folders.
std::unique_ptr<Browser> CreateWebKitBrowser(const WebDataFolders& folders = {},
                                             const LoadTimings& timings = {});

// Runs the web processes that pages run in under bubblewrap, with no access to the user's files
// beyond their own data. Call it before the first web view is made; it stays on for the process.
void EnableSandbox();

// Has every web process load the program's extensions from the given folder. Call it before the
// first web view is made.
void UseWebProcessExtensions(const std::string& folder);

}  // namespace browser
