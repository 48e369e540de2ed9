#include "browser/full_screen_video.h"

#include "browser/own_world.h"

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

// The page's own scripts can post to the channel as well: before compositing, the program's own
// world looks at the top document. A film full screen in a frame shows there as that frame's
// element.
constexpr const char* kCheckScript = R"js((() => {
  let element = document.fullscreenElement;
  while (element && element.shadowRoot && element.shadowRoot.fullscreenElement)
    element = element.shadowRoot.fullscreenElement;
  return !!element && ["video", "iframe", "frame"].includes(element.localName);
})())js";

}  // namespace

FullScreenVideo::FullScreenVideo(WebKitWebView* view)
    : view_(view),
      settings_(webkit_web_view_get_settings(view)),
      frames_(view, kChannel, kScript, [this](bool video) { Said(video); }) {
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

FullScreenVideo::~FullScreenVideo() {
  g_signal_handlers_disconnect_by_data(view_, this);
  *alive_ = false;
}

void FullScreenVideo::Said(bool video) {
  ++asked_;
  if (!video) {
    Composite(false);
    return;
  }
  struct Call {
    std::shared_ptr<bool> alive;
    unsigned asked;
    FullScreenVideo* self;
  };
  // The world is made only now, with a film full screen: a world of the program's own kept the web
  // process collecting garbage every few seconds.
  webkit_web_view_evaluate_javascript(
      view_, kCheckScript, -1, kOwnWorld, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        const bool full_screen = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (!*call->alive || call->asked != call->self->asked_) return;
        // A frame's word, either way, counts only as far as the page bears it out.
        call->self->Composite(full_screen);
      },
      new Call{alive_, asked_, this});
}

void FullScreenVideo::Composite(bool on) {
  compositing_ = on;
  webkit_settings_set_hardware_acceleration_policy(
      settings_, on ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace browser
