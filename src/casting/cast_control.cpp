#include "casting/cast_control.h"

#include <glibmm/main.h>

#include <memory>

namespace casting {

namespace {

cast::Media::Kind KindOf(const std::string& mime_type) {
  if (mime_type == browser::StreamMimeType(browser::StreamKind::Hls)) return cast::Media::Kind::Hls;
  if (mime_type == browser::StreamMimeType(browser::StreamKind::Flv)) return cast::Media::Kind::Flv;
  if (mime_type == browser::StreamMimeType(browser::StreamKind::Dash)) return cast::Media::Kind::Dash;
  if (mime_type == browser::StreamMimeType(browser::StreamKind::Mp4)) return cast::Media::Kind::Mp4;
  return cast::Media::Kind::Unknown;
}

}  // namespace

CastControl::CastControl(Gtk::Window& window, Gtk::Overlay& area, browser::Browser& browser,
                         CastOptions options)
    : window_(window), browser_(browser), options_(std::move(options)), chooser_(options_.none_wait) {
  area.add_overlay(bar_);
  connections_.push_back(chooser_.signal_chosen().connect([this](const std::string& id) { Chosen(id); }));
  connections_.push_back(chooser_.signal_cancelled().connect([this] {
    film_.reset();
    // Nothing is cast: the search leaves the network again.
    if (!session_ && finder_) finder_->Stop();
  }));
  connections_.push_back(chooser_.signal_search_again().connect([this] {
    if (finder_) finder_->Rescan();
  }));
  connections_.push_back(bar_.signal_pause().connect([this](bool pause) {
    if (!session_) return;
    paused_by_hiding_ = resume_when_paused_ = false;
    if (pause)
      session_->Pause();
    else
      session_->Resume();
  }));
  connections_.push_back(bar_.signal_seek().connect([this](double seconds) {
    if (session_) session_->Seek(seconds);
  }));
  connections_.push_back(bar_.signal_volume().connect([this](int level) {
    if (session_) session_->SetVolume(level);
  }));
  connections_.push_back(bar_.signal_end().connect([this] {
    if (session_)
      End();
    else
      bar_.Close();
  }));
  // The chooser goes with the window, as 取消 would: nothing is cast behind the boss key.
  connections_.push_back(window_.signal_hide().connect([this] {
    if (chooser_.get_visible()) chooser_.CancelButton().clicked();
  }));
}

CastControl::~CastControl() {
  for (auto& connection : connections_) connection.disconnect();
  session_.reset();
  retired_.clear();
  finder_.reset();
}

void CastControl::Ask() {
  browser_.FindCastFilm([this](std::optional<browser::CastFilm> film) { Found(std::move(film)); });
}

void CastControl::Found(std::optional<browser::CastFilm> film) {
  if (!film) {
    // A running cast goes on as it was.
    if (!session_) bar_.Fault("这个影片无法投屏：页面没有给出电视能够读取的影片地址。");
    return;
  }
  film_ = std::move(film);
  if (session_) return Begin();
  OpenChooser();
}

void CastControl::OpenChooser() {
  chooser_.Open(window_, last_tv_);
  if (!finder_) {
    finder_ = std::make_unique<cast::Finder>(options_.finder);
    finder_->renderer_added = [this](const cast::Renderer& tv) {
      chooser_.Add(tv.id, tv.friendly_name, tv.model);
    };
    finder_->renderer_removed = [this](const std::string& id) { chooser_.Remove(id); };
  }
  if (finder_->Running()) {
    for (const cast::Renderer& tv : finder_->Renderers()) chooser_.Add(tv.id, tv.friendly_name, tv.model);
    finder_->Rescan();
  } else {
    finder_->Start();
  }
}

void CastControl::Chosen(const std::string& id) {
  if (!finder_ || !film_) return;
  last_tv_ = id;
  session_ = std::make_unique<cast::Session>(*finder_, id);
  session_->state_changed = [this](const cast::Status& status) { StateChanged(status); };
  session_->position_changed = [this](double position, double duration) {
    bar_.Position(position, duration);
  };
  session_->volume_changed = [this](bool available, int level) { bar_.Volume(available, level); };
  Begin();
  if (casting_changed) casting_changed(true);
}

void CastControl::Begin() {
  const browser::CastFilm film = std::move(*film_);
  film_.reset();
  // Another film on the same TV: the one before stays where the page has it.
  page_paused_ = false;
  paused_by_hiding_ = false;
  bar_.Begin(session_->renderer().friendly_name);
  session_->Start({.url = film.url,
                   .referer = film.referer,
                   .cookie = film.cookies,
                   .user_agent = film.user_agent,
                   .title = film.title,
                   .start_position = film.position,
                   .kind = KindOf(film.mime_type)});
}

void CastControl::StateChanged(const cast::Status& status) {
  switch (status.state) {
    case cast::State::Idle:
    case cast::State::Connecting:
      break;
    case cast::State::Playing:
      bar_.Playing();
      // Only once the TV is seen playing does the page's sound stop.
      if (!page_paused_) browser_.PauseCastFilm();
      page_paused_ = true;
      break;
    case cast::State::Paused:
      bar_.Paused();
      // Shown again before the TV had answered the hiding's pause.
      if (resume_when_paused_) {
        resume_when_paused_ = false;
        session_->Resume();
      }
      break;
    case cast::State::Ended:
      Finish(status.position);
      bar_.Close();
      break;
    case cast::State::Failed:
      Finish(status.position);
      bar_.Fault(status.message.empty() ? "投屏失败。" : status.message);
      break;
  }
}

void CastControl::End() {
  const double position = session_->position();
  cast::Session* ending = session_.get();
  Finish(position);
  bar_.Close();
  // Kept until the TV has had its stop.
  ending->Stop([this, ending] {
    connections_.push_back(Glib::signal_idle().connect([this, ending] {
      std::erase_if(retired_, [ending](const auto& session) { return session.get() == ending; });
      if (!session_ && !chooser_.get_visible() && finder_) finder_->Stop();
      return false;
    }));
  });
}

void CastControl::Finish(std::optional<double> position) {
  if (!session_) return;
  // The page's film goes on from where the TV was; one the TV never played was never paused.
  if (page_paused_ && position) browser_.ResumeCastFilm(*position);
  page_paused_ = false;
  paused_by_hiding_ = resume_when_paused_ = false;
  Retire();
}

void CastControl::Retire() {
  session_->state_changed = nullptr;
  session_->position_changed = nullptr;
  session_->volume_changed = nullptr;
  const bool stopping =
      session_->status().state != cast::State::Ended && session_->status().state != cast::State::Failed;
  retired_.push_back(std::move(session_));
  if (casting_changed) casting_changed(false);
  if (stopping) return;  // End() lets it go once the TV has answered
  // Ended from within its own callback: it goes once that has returned.
  cast::Session* ended = retired_.back().get();
  connections_.push_back(Glib::signal_idle().connect([this, ended] {
    std::erase_if(retired_, [ended](const auto& session) { return session.get() == ended; });
    if (!session_ && !chooser_.get_visible() && finder_) finder_->Stop();
    return false;
  }));
}

void CastControl::PauseForHiding() {
  if (!session_) return;
  const auto state = session_->status().state;
  if (state != cast::State::Playing && state != cast::State::Connecting) return;
  session_->Pause();
  paused_by_hiding_ = true;
}

void CastControl::ResumeAfterHiding() {
  if (!session_ || !paused_by_hiding_) return;
  paused_by_hiding_ = false;
  if (session_->status().state == cast::State::Paused)
    session_->Resume();
  else
    resume_when_paused_ = true;
}

void CastControl::EndNow() {
  chooser_.Dismiss();
  if (!session_) return;
  auto done = std::make_shared<bool>(false);
  session_->Stop([done] { *done = true; });
  // The session answers within its own limit, with or without the TV; the end waits no longer than
  // a little past it, whatever happens.
  const gint64 give_up = g_get_monotonic_time() + 4 * G_USEC_PER_SEC;
  const guint wake = g_timeout_add(
      100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!*done && g_get_monotonic_time() < give_up) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(wake);
  Finish(std::nullopt);
}

}  // namespace casting
