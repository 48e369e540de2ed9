#include "browser/audible.h"

#include "browser/guarded.h"

namespace browser {

namespace {

constexpr const char* kChannel = "tivoraSound";

// In the page's own world, which costs nothing while the page is still. Media events do not
// bubble, but they pass the document on their way in.
constexpr const char* kScript = R"js((() => {
  const frame = Math.random().toString(36).slice(2);
  let said = false;
  const tell = () => {
    const audible = Array.from(document.querySelectorAll("video, audio"))
        .some((m) => !m.paused && !m.ended && !m.muted && m.volume > 0);
    if (audible === said) return;
    said = audible;
    window.webkit.messageHandlers.tivoraSound.postMessage(frame + (audible ? ":1" : ":0"));
  };
  for (const type of ["play", "playing", "pause", "ended", "volumechange", "emptied"])
    document.addEventListener(type, tell, true);
  window.addEventListener("pagehide", () => {
    if (said) window.webkit.messageHandlers.tivoraSound.postMessage(frame + ":0");
    said = false;
  });
})();)js";

}  // namespace

AudibleWatch::AudibleWatch(WebKitWebView* view, std::function<void(bool)> changed)
    : view_(view),
      changed_(std::move(changed)),
      frames_(view, kChannel, kScript, [this](bool) { Update(); }) {
  g_signal_connect(view_, "notify::is-playing-audio",
                   G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                     Guarded([&] { static_cast<AudibleWatch*>(self)->Update(); });
                   }),
                   this);
}

AudibleWatch::~AudibleWatch() { g_signal_handlers_disconnect_by_data(view_, this); }

void AudibleWatch::Update() {
  const bool audible = frames_.Any() && webkit_web_view_is_playing_audio(view_);
  if (audible == audible_) return;
  audible_ = audible;
  changed_(audible);
}

}  // namespace browser
