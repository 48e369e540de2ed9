/*
 * Folds the separate yes/no reports of a view's frames into one answer and hands it to a callback.
 * Messages posted by the injected script reach FrameSaid, which files them in frames_ by frame
 * name, works out the answer anew and calls back each time. PageGone empties the table instead and
 * goes through Update, which calls back only if the answer differs. Both paths leave any_ true
 * exactly when some entry of frames_ is true.
 */
#include "browser/frame_reports.h"

#include "browser/guarded.h"

namespace browser {

FrameReports::FrameReports(WebKitWebView* view, const char* channel, const char* script,
                           std::function<void(bool)> changed)
    : view_(view),
      manager_(webkit_web_view_get_user_content_manager(view)),
      channel_(channel),
      changed_(std::move(changed)) {
  // Connected before the channel is registered, so that no message can arrive while nobody
  // listens.
  g_signal_connect(manager_, ("script-message-received::" + channel_).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(value)) return;
                     gchar* text = jsc_value_to_string(value);
                     Guarded([&] { static_cast<FrameReports*>(self)->FrameSaid(text); });
                     g_free(text);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(manager_, channel);
  WebKitUserScript* user_script =
      webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, user_script);
  webkit_user_script_unref(user_script);
}

FrameReports::~FrameReports() {
  g_signal_handlers_disconnect_by_data(manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(manager_, channel_.c_str());
}

void FrameReports::FrameSaid(const std::string& message) {
  // The last colon splits the message, so a frame's name may hold colons itself: "a:b:1" is frame
  // "a:b" saying yes.
  const auto colon = message.rfind(':');
  // A page cannot grow the table without end by making up frames.
  if (colon == std::string::npos || (frames_.size() > 256 && !frames_.count(message.substr(0, colon))))
    return;
  // Anything but exactly "1" after the colon counts as no. Known frames still update once the
  // table is full at 257 entries.
  frames_[message.substr(0, colon)] = message.substr(colon + 1) == "1";
  // Every report is told, not only a change: a listener may check each one against the page.
  bool any = false;
  for (const auto& [frame, yes] : frames_) any = any || yes;
  // Set before the call, so that a listener asking Any() gets the same answer it is being told.
  any_ = any;
  changed_(any);
}

void FrameReports::PageGone() {
  frames_.clear();
  Update();
}

// After PageGone() the table is empty and the answer is no, so the listener hears of it only if
// the answer was yes.
void FrameReports::Update() {
  bool any = false;
  for (const auto& [frame, yes] : frames_) any = any || yes;
  if (any == any_) return;
  any_ = any;
  changed_(any);
}

}  // namespace browser
