#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include "browser/acceleration_policy.h"
#include "browser/browser.h"

namespace browser {

namespace {

// Runs a callback body so that no exception crosses back into WebKit's C code.
template <typename F>
void Guarded(F&& body) {
  try {
    body();
  } catch (...) {
    Glib::exception_handlers_invoke();
  }
}

class WebKitBrowser final : public Browser {
 public:
  WebKitBrowser() {
    // A film chosen on the portal starts playing with its sound, as in a player, not muted.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, nullptr));
    g_object_unref(policies);
    view_ = view;
    widget_ = Glib::wrap(GTK_WIDGET(view));  // takes the floating reference
    widget_->reference();                    // and keeps one for the adapter's lifetime
    widget_->set_name("WebBrowser1");

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (!ShouldAccelerate(RenderNodeDrivers()))
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_COMMITTED)
                         Guarded([&] { static_cast<WebKitBrowser*>(self)->ReportBoth(); });
                     }),
                     this);
    g_signal_connect(
        webkit_web_view_get_back_forward_list(view), "changed",
        G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self) {
          Guarded([&] { static_cast<WebKitBrowser*>(self)->ReportChanges(); });
        }),
        this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                       Guarded([&] { static_cast<WebKitBrowser*>(self)->ShowCrashPage(); });
                     }),
                     this);
  }

  ~WebKitBrowser() override {
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    widget_->unreference();
  }

  void Navigate(const std::string& url) override {
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr))
      throw BrowserError("无效的地址: " + url);
    webkit_web_view_load_uri(view_, url.c_str());
  }

  void GoBack() override {
    // WebKit would ignore this silently; the window's handlers are written for a refusal.
    if (!webkit_web_view_can_go_back(view_)) throw BrowserError("没有可以后退的页面");
    webkit_web_view_go_back(view_);
  }

  void GoForward() override {
    if (!webkit_web_view_can_go_forward(view_)) throw BrowserError("没有可以前进的页面");
    webkit_web_view_go_forward(view_);
  }

  void Stop() override { webkit_web_view_stop_loading(view_); }

  void Refresh() override {
    if (webkit_web_view_get_uri(view_)) webkit_web_view_reload(view_);
  }

  std::string CurrentUrl() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }

  bool IsLoading() const override { return webkit_web_view_is_loading(view_); }

  Gtk::Widget& widget() override { return *widget_; }

 private:
  void Report(int command, bool enable) {
    if (command == CSC_NAVIGATEBACK) last_back_ = enable;
    if (command == CSC_NAVIGATEFORWARD) last_forward_ = enable;
    command_state_.emit(command, enable ? 1 : 0);
  }

  void ReportBoth() {
    Report(CSC_NAVIGATEFORWARD, webkit_web_view_can_go_forward(view_));
    Report(CSC_NAVIGATEBACK, webkit_web_view_can_go_back(view_));
  }

  void ReportChanges() {
    bool forward = webkit_web_view_can_go_forward(view_);
    bool back = webkit_web_view_can_go_back(view_);
    if (forward != last_forward_) Report(CSC_NAVIGATEFORWARD, forward);
    if (back != last_back_) Report(CSC_NAVIGATEBACK, back);
  }

  // A crashed page must not leave a frozen or blank view without a word.
  void ShowCrashPage() {
    const std::string uri = CurrentUrl();
    const std::string html =
        "<!DOCTYPE html><meta charset=\"utf-8\"><body style=\"font-family:sans-serif;padding:2em\">"
        "<h2>页面已停止响应</h2><p>请点击“刷新”重新载入。</p></body>";
    const char* page = uri.empty() ? "about:blank" : uri.c_str();
    webkit_web_view_load_alternate_html(view_, html.c_str(), page, page);
  }

  WebKitWebView* view_ = nullptr;
  Gtk::Widget* widget_ = nullptr;
  bool last_back_ = false;
  bool last_forward_ = true;  // the forward button starts enabled
};

}  // namespace

std::unique_ptr<Browser> CreateWebKitBrowser() { return std::make_unique<WebKitBrowser>(); }

}  // namespace browser
