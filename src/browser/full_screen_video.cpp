#include "browser/full_screen_video.h"

namespace browser {

namespace {

constexpr const char* kChannel = "tivoraFullScreenVideo";

// A full-screen element inside a shadow tree shows in the document as its host.
constexpr const char* kScript = R"js((() => {
  const frame = Math.random().toString(36).slice(2);
  let said = false;
  const tell = () => {
    let element = document.fullscreenElement;
    while (element && element.shadowRoot && element.shadowRoot.fullscreenElement)
      element = element.shadowRoot.fullscreenElement;
    const video = !!element && element.localName === "video";
    if (video === said) return;
    said = video;
    window.webkit.messageHandlers.tivoraFullScreenVideo.postMessage(frame + (video ? ":1" : ":0"));
  };
  document.addEventListener("fullscreenchange", tell, true);
  window.addEventListener("pagehide", () => {
    if (said) window.webkit.messageHandlers.tivoraFullScreenVideo.postMessage(frame + ":0");
    said = false;
  });
})();)js";

}  // namespace

FullScreenVideo::FullScreenVideo(WebKitWebView* view)
    : view_(view),
      settings_(webkit_web_view_get_settings(view)),
      frames_(view, kChannel, kScript, [this](bool video) { Composite(video); }) {
  // Until the compositor's first frame (a second or so, the first time a process composites) the
  // view paints nothing, and the window's light background would flash over the whole screen. Black
  // is what a full-screen film shows around itself anyway. Runs before WebKit's own painting.
  g_signal_connect(view_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) -> gboolean {
                     if (static_cast<FullScreenVideo*>(self)->compositing_) {
                       cairo_set_source_rgb(cr, 0, 0, 0);
                       cairo_paint(cr);
                     }
                     return FALSE;
                   }),
                   this);
}

FullScreenVideo::~FullScreenVideo() { g_signal_handlers_disconnect_by_data(view_, this); }

void FullScreenVideo::Composite(bool on) {
  compositing_ = on;
  webkit_settings_set_hardware_acceleration_policy(
      settings_, on ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace browser
