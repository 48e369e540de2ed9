/*
 * Combines two signals into one audible state: what the frames' injected script reports about
 * unmuted media, and WebKit's own playing flag. Script messages go through FrameSaid() into
 * frames_, and a committed load empties it. Each of these, like a change of WebKit's flag, ends in
 * Update(), which calls back only when the combined result differs from the last one.
 */
#include "browser/audible.h"

#include "browser/guarded.h"

namespace browser {

namespace {

// The script spells this name out in its postMessage calls, so the two must change together.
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

// No reference is taken on the view or its manager, and the destructor uses both, so they must
// outlive this object.
AudibleWatch::AudibleWatch(WebKitWebView* view, std::function<void(bool)> changed)
    : view_(view), manager_(webkit_web_view_get_user_content_manager(view)), changed_(std::move(changed)) {
  // Connected before the channel is registered, so that no early message is missed.
  g_signal_connect(manager_, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(value)) return;
                     gchar* text = jsc_value_to_string(value);
                     Guarded([&] { static_cast<AudibleWatch*>(self)->FrameSaid(text); });
                     g_free(text);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(manager_, kChannel);
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // Injected at document start in every frame, so the listeners are in place before any media
  // there can play. The manager holds its own reference, hence the unref.
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
  g_signal_connect(view_, "notify::is-playing-audio",
                   G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                     Guarded([&] { static_cast<AudibleWatch*>(self)->Update(); });
                   }),
                   this);
  // A new page starts with frames of its own.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     // Cleared before Update(), or the old page's frames would still count as
                     // audible.
                     static_cast<AudibleWatch*>(self)->frames_.clear();
                     Guarded([&] { static_cast<AudibleWatch*>(self)->Update(); });
                   }),
                   this);
}

AudibleWatch::~AudibleWatch() {
  // The handlers carry this object as their data, and the view can go on emitting after it is
  // gone.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kChannel);
}

// Takes "k3f9:1" as frame "k3f9" being audible; anything but "1" after the last colon means
// silent. Text without a colon is ignored, and so is every message while more than 256 frames are
// held, which bounds what a page can make the map grow to.
void AudibleWatch::FrameSaid(const std::string& message) {
  const auto colon = message.rfind(':');
  if (colon == std::string::npos || frames_.size() > 256) return;
  frames_[message.substr(0, colon)] = message.substr(colon + 1) == "1";
  Update();
}

void AudibleWatch::Update() {
  bool any_frame = false;
  for (const auto& [frame, audible] : frames_) any_frame = any_frame || audible;
  // A muted preview gives WebKit true but the frames false, and a film without sound the reverse;
  // neither counts.
  const bool audible = any_frame && webkit_web_view_is_playing_audio(view_);
  if (audible == audible_) return;
  // Stored before the callback, so that Audible() already gives the new value inside it.
  audible_ = audible;
  changed_(audible);
}

}  // namespace browser
