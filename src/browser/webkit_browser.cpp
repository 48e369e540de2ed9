#include <gdkmm/display.h>
#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "browser/acceleration_policy.h"
#include "browser/audible.h"
#include "browser/browser.h"
#include "browser/cast_view.h"
#include "browser/context_menu.h"
#include "browser/downloads.h"
#include "browser/failure_pages.h"
#include "browser/full_screen_video.h"
#include "browser/guarded.h"
#include "browser/own_world.h"
#include "browser/seek_mend.h"
#include "browser/small_window.h"
#include "browser/user_agent.h"
#include "net/web_address.h"

namespace browser {

namespace {

// How long a page has to answer at the end before its process is taken as stuck.
constexpr guint EndAnswerMilliseconds = 1000;

// Set once by EnableSandbox(), before the first context is made.
bool sandbox_wanted = false;
// Set once by UseWebProcessExtensions(), likewise.
std::string extensions_folder;

// What sites store goes to the given folders, with cookies in SQLite so that a sign-in outlives
// the program; without folders the session keeps everything in memory.
WebKitWebContext* NewWebContext(const WebDataFolders& folders) {
  WebKitWebsiteDataManager* manager = nullptr;
  if (folders.data.empty()) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string cache = (folders.cache.empty() ? folders.data / "cache" : folders.cache).string();
    manager = webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  }
  // Each time the view composites for a full-screen film, Mesa's software renderer and the compositor
  // leave freed memory in the web process's malloc arenas that glibc never hands back; WebKit trims
  // them only above a third of its memory limit (3 GB by default). Over an evening of full screens
  // and pages that kept some 400 MB for nothing. Past this lower mark WebKit trims at its next poll
  // and drops only what it can rebuild; the back/forward cache stays until a mark near the limit.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 1024);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.3);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.9);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // These start the network process. Started before the context, it made the context (which loads
  // the graphics driver) take longer; the window waits for the context, not for the network process.
  if (!folders.data.empty())
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 (folders.data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // A certificate that does not check out ends the load; there is no way past it.
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  g_object_unref(manager);
  // The sandbox belongs to each context, and must be set before its first web process.
  if (sandbox_wanted) webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (!extensions_folder.empty())
    webkit_web_context_set_web_extensions_directory(context, extensions_folder.c_str());
  return context;
}

// A context lives as long as the process, as WebKit's default one does; views without folders share
// one, so that windows made one after another do not each start processes of their own.
WebKitWebContext* ContextFor(const WebDataFolders& folders) {
  if (folders.data.empty()) {
    static WebKitWebContext* const in_memory = NewWebContext({});
    return in_memory;
  }
  return NewWebContext(folders);  // never released
}

// The host of a web address; the address itself where it names none.
std::string HostOf(const std::string& uri) {
  const auto address = net::ParseWebAddress(uri);
  return address ? address->host : uri;
}

class WebKitBrowser final : public Browser, public sigc::trackable {
 public:
  WebKitBrowser(const WebDataFolders& folders, const LoadTimings& timings) {
    // A film chosen on the portal starts playing with its sound, as in a player, not muted.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ContextFor(folders),
                                              "website-policies", policies, nullptr));
    g_object_unref(policies);
    view_ = view;
    widget_ = Glib::wrap(GTK_WIDGET(view));  // takes the floating reference
    widget_->reference();                    // and keeps one for the adapter's lifetime
    widget_->set_name("WebBrowser1");

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_media(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Pop-ups that a script opens without a click never reach the window.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_fullscreen(settings, TRUE);
    WebKitUserScript* seek_mend =
        webkit_user_script_new(kSeekMendScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), seek_mend);
    webkit_user_script_unref(seek_mend);
    webkit_settings_set_user_agent(settings,
                                   ViewerUserAgent(webkit_settings_get_user_agent(settings)).c_str());
    if (!ShouldAccelerate(RenderNodeDrivers())) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
      full_screen_video_ = std::make_unique<FullScreenVideo>(view);
    }

    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event != WEBKIT_LOAD_COMMITTED) return;
                       Guarded([&] { static_cast<WebKitBrowser*>(self)->PageGone(false); });
                     }),
                     this);
    // A load finished, failed or stopped, a move within the document, a download: whatever the
    // command set going is over, and is not given again.
    g_signal_connect(view, "notify::is-loading",
                     G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                       if (!webkit_web_view_is_loading(view))
                         static_cast<WebKitBrowser*>(self)->unfinished_ = nullptr;
                     }),
                     this);
    g_signal_connect(
        webkit_web_view_get_back_forward_list(view), "changed",
        G_CALLBACK(+[](WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self) {
          Guarded([&] { static_cast<WebKitBrowser*>(self)->ReportChanges(); });
        }),
        this);
    // Nothing dropped on the view may replace the portal (WebKit would load a dropped file or
    // address), so the view is no drop target at all.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                       Guarded([&] {
                         static_cast<WebKitBrowser*>(self)->PageGone(
                             true, reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
                       });
                     }),
                     this);
    g_signal_connect(view, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<WebKitBrowser*>(self)->shown_once_ = true;
                     }),
                     this);
    // Ahead of the window's full-screen handlers: the small window's full screen stops there.
    // The menu first: the small window adds its item, and the downloads read the menu's items.
    menu_ = std::make_unique<PageMenu>(view);
    small_ = std::make_unique<SmallWindowView>(
        view, *menu_, [this](bool entering, double aspect) { small_window_.emit(entering, aspect); },
        [this] { small_window_asked_.emit(); });
    // After the small window's item: "投屏" comes beside "小窗播放".
    cast_ = std::make_unique<CastView>(
        view, *menu_, [this] { cast_asked_.emit(); }, [this] { return small_->Small(); });
    ConnectWatching(view);
    ConnectDownloads(view);
    RefusePrinting(view);
    ConnectSound(view);
    failure_pages_ = std::make_unique<FailurePages>(view, timings);
  }

  ~WebKitBrowser() override {
    failure_pages_.reset();
    downloads_.reset();
    audible_.reset();
    full_screen_video_.reset();
    cast_.reset();
    small_.reset();
    menu_.reset();
    deferred_load_.disconnect();
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    widget_->unreference();
  }

  void Navigate(const std::string& url) override {
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr))
      throw BrowserError("无效的地址: " + url);
    if (!shown_once_) {
      // At start-up the window is shown just after this: launching the web process first (with its
      // sandbox) would keep the window off the screen that long. The page is asked for as soon as
      // the window has gone out to the display.
      deferred_url_ = url;
      // Looked up meanwhile, on a core the window leaves free; where the cookie store has not
      // started the network process already (site data in memory), this starts it.
      if (const auto address = net::ParseWebAddress(url))
        webkit_web_context_prefetch_dns(webkit_web_view_get_context(view_), address->host.c_str());
      if (!deferred_load_.connected())
        deferred_load_ = Glib::signal_idle().connect(
            [this] {
              Guarded([this] { LoadDeferred(); });
              return false;
            },
            Glib::PRIORITY_DEFAULT);
      return;
    }
    deferred_load_.disconnect();
    Run([this, url] { webkit_web_view_load_uri(view_, url.c_str()); });
  }

  void GoBack() override {
    // WebKit would ignore this silently; the window's handlers are written for a refusal.
    if (!webkit_web_view_can_go_back(view_)) throw BrowserError("没有可以后退的页面");
    Run([this] { webkit_web_view_go_back(view_); });
  }

  void GoForward() override {
    if (!webkit_web_view_can_go_forward(view_)) throw BrowserError("没有可以前进的页面");
    Run([this] { webkit_web_view_go_forward(view_); });
  }

  void Stop() override {
    deferred_load_.disconnect();
    // A stuck page may never report the stop; the command is over all the same.
    unfinished_ = nullptr;
    webkit_web_view_stop_loading(view_);
  }

  void Refresh() override {
    if (webkit_web_view_get_uri(view_)) Run([this] { webkit_web_view_reload(view_); });
  }

  void SetShown(bool shown) override { failure_pages_->SetShown(shown); }

  std::string CurrentUrl() const override {
    if (deferred_load_.connected()) return deferred_url_;
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }

  bool IsLoading() const override { return deferred_load_.connected() || webkit_web_view_is_loading(view_); }

  Gtk::Widget& widget() override { return *widget_; }

  // ---- Watching ----

  void LeaveFullScreen() override {
    webkit_web_view_evaluate_javascript(view_, kLeaveFullScreenScript, -1, kOwnWorld, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  void RememberFullScreen() override {
    // Sent ahead of whatever the window's withdrawal makes WebKit send, so it sees the page still
    // full screen.
    webkit_web_view_evaluate_javascript(
        view_, "if (document.fullscreenElement) window.tivoraFullScreen = document.fullscreenElement;", -1,
        kOwnWorld, nullptr, nullptr, nullptr, nullptr);
  }

  void ResumeFullScreen() override {
    // A busy web process may not yet have carried out the exit the hiding set off; then the page
    // goes back once that exit is through (WebKit counts this call as the user's action for a few
    // seconds). The wait is bounded in case no exit comes.
    static const std::string script = R"js((() => {
  const element = window.tivoraFullScreen;
  if (!element) return;
  const resume = () => {
    if (document.fullscreenElement || window.tivoraFullScreen !== element) return;
    window.tivoraFullScreen = null;
    if (element.isConnected) element.requestFullscreen().catch(() => {});
  };
  if (!document.fullscreenElement) return resume();
  const exited = () => {
    if (document.fullscreenElement) return;
    document.removeEventListener("fullscreenchange", exited);
    resume();
  };
  document.addEventListener("fullscreenchange", exited);
  setTimeout(() => document.removeEventListener("fullscreenchange", exited), )js" +
                                      std::to_string(kFullScreenExitWaitMs) + ");\n})();";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kOwnWorld, nullptr, nullptr, nullptr,
                                        nullptr);
  }

  void SetMuted(bool muted) override { webkit_web_view_set_is_muted(view_, muted); }
  bool IsMuted() const override { return webkit_web_view_get_is_muted(view_); }
  void SetZoomLevel(double level) override { webkit_web_view_set_zoom_level(view_, level); }
  double ZoomLevel() const override { return webkit_web_view_get_zoom_level(view_); }

  void EnterSmallWindow() override { small_->Enter(); }
  void LeaveSmallWindow() override { small_->Leave(); }

  void FindCastFilm(std::function<void(std::optional<CastFilm>)> found) override {
    cast_->FindFilm(std::move(found));
  }
  void PauseCastFilm() override { cast_->Pause(); }
  void ResumeCastFilm(double position) override { cast_->Resume(position); }

  void SaveDownload(int id, const std::filesystem::path& file) override { downloads_->Save(id, file); }
  void CancelDownload(int id) override { downloads_->Cancel(id); }
  void CancelAllDownloads() override { downloads_->CancelAll(); }

  // A page looping in a script keeps its process from seeing the program's end: WebKit's watchdog
  // kills it with an error and a core dump 10 s after the program has gone. A page not known to be
  // stuck is asked for a trivial answer first, so that a working page's process ends as usual.
  void EndStuckPage() override {
    if (ending_ || !webkit_web_view_get_uri(view_)) return;
    ending_ = true;
    auto answered = std::make_shared<bool>(false);
    if (webkit_web_view_get_is_web_process_responsive(view_)) {
      webkit_web_view_evaluate_javascript(
          view_, "0", -1, nullptr, nullptr, nullptr,
          +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> answered(static_cast<std::shared_ptr<bool>*>(data));
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
              g_object_unref(value);
            **answered = true;
          },
          new std::shared_ptr<bool>(answered));
      bool late = false;
      const guint timer = g_timeout_add(
          EndAnswerMilliseconds,
          +[](gpointer late) -> gboolean {
            *static_cast<bool*>(late) = true;
            return G_SOURCE_REMOVE;
          },
          &late);
      while (!*answered && !late) g_main_context_iteration(nullptr, TRUE);
      if (!late) g_source_remove(timer);
    }
    if (!*answered) webkit_web_view_terminate_web_process(view_);
  }

  bool IsPlayingAudio() const override { return audible_->Audible(); }

 private:
  void ConnectDownloads(WebKitWebView* view) {
    downloads_ = std::make_unique<ViewDownloads>(view, download_offer_, download_progress_, download_end_);
  }

  void RefusePrinting(WebKitWebView* view) {
    // The program has no print command; WebKit's print dialog would also hold up the orderly end.
    g_signal_connect(view, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*) -> gboolean { return TRUE; }),
                     nullptr);
  }

  void ConnectSound(WebKitWebView* view) {
    audible_ = std::make_unique<AudibleWatch>(view, [this](bool audible) { playing_audio_.emit(audible); });
  }

  void ConnectWatching(WebKitWebView* view) {
    // Returning false lets WebKit take the window to full screen and back itself.
    g_signal_connect(view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
                       Guarded([&] { static_cast<WebKitBrowser*>(self)->full_screen_.emit(true); });
                       return FALSE;
                     }),
                     this);
    g_signal_connect(view, "leave-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
                       Guarded([&] { static_cast<WebKitBrowser*>(self)->full_screen_.emit(false); });
                       return FALSE;
                     }),
                     this);
    g_signal_connect(
        view, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
          Guarded([&] { static_cast<WebKitBrowser*>(self)->AskForNewWindow(action); });
          return nullptr;  // never a second view
        }),
        this);
    for (const char* property : {"notify::estimated-load-progress", "notify::is-loading"})
      g_signal_connect(view, property, G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                         Guarded([&] {
                           static_cast<WebKitBrowser*>(self)->progress_.emit(
                               webkit_web_view_is_loading(view),
                               webkit_web_view_get_estimated_load_progress(view));
                         });
                       }),
                       this);
    g_signal_connect(view, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                       Guarded([&] {
                         static_cast<WebKitBrowser*>(self)->ResponsiveChanged(
                             webkit_web_view_get_is_web_process_responsive(view));
                       });
                     }),
                     this);
    g_signal_connect(
        view, "load-failed-with-tls-errors",
        G_CALLBACK(+[](WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags,
                       gpointer self) -> gboolean {
          Guarded([&] { static_cast<WebKitBrowser*>(self)->ShowCertificatePage(uri ? uri : ""); });
          return TRUE;
        }),
        this);
  }

  void AskForNewWindow(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return;
    // Answered after WebKit's signal has returned, so the window may load pages in its handler.
    Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &WebKitBrowser::EmitNewWindow),
                                                std::string(uri),
                                                bool(webkit_navigation_action_is_user_gesture(action))));
  }

  void EmitNewWindow(const std::string& uri, bool user_gesture) { new_window_.emit(uri, user_gesture); }

  void LoadDeferred() {
    deferred_load_.disconnect();
    // The window's map request may still sit in the connection's buffer.
    if (auto display = Gdk::Display::get_default()) display->flush();
    Run([this, url = deferred_url_] { webkit_web_view_load_uri(view_, url.c_str()); });
  }

  // A page stuck in a loop keeps its process busy for good: a command given while it is known to
  // be stuck starts a new process first.
  void Run(std::function<void()> command) {
    if (!webkit_web_view_get_is_web_process_responsive(view_)) ReplaceProcess();
    unfinished_ = command;
    command();
  }

  void ReplaceProcess() {
    webkit_web_view_terminate_web_process(view_);
    responsive_.emit(true);
  }

  // WebKit finds a stuck page out when it does not take a load or the user's input. A command the
  // user gave that has not reached its page yet is carried out once more in a new process; anything
  // else is left to the user, so nothing reloads over and over by itself.
  void ResponsiveChanged(bool responsive) {
    if (!responsive && unfinished_ && webkit_web_view_is_loading(view_)) {
      auto command = std::move(unfinished_);
      unfinished_ = nullptr;
      ReplaceProcess();
      command();
      return;
    }
    responsive_.emit(responsive);
  }

  // The refused page keeps its address, so that "刷新" tries it again.
  void ShowCertificatePage(const std::string& uri) {
    failure_pages_->Show({.heading = "无法安全连接到 " + HostOf(uri),
                          .explanation = "此网站的安全证书不可信，连接已被拒绝，页面没有打开。",
                          .address = uri},
                         uri);
  }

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

  // The one place that tells the view's parts of a new page or of a web process that ended, in this
  // order: the small window's request, the full-screen film's and the sound's frames, the commands
  // (back and forward, the command in hand), the crash page, and last the window, which may act on
  // the view again. (The failure pages and the downloads follow the loads themselves.)
  void PageGone(bool process_ended, bool crashed = false) {
    small_->PageGone();
    if (full_screen_video_) full_screen_video_->PageGone();
    if (audible_) audible_->PageGone();
    if (!process_ended || crashed) unfinished_ = nullptr;
    if (!process_ended) ReportBoth();
    // Ended on purpose (a hung page being replaced), the reload follows; a crash page says all
    // there is to say, with no hung-page notice over it.
    if (crashed) {
      responsive_.emit(true);
      ShowCrashPage();
    }
    page_gone_.emit(process_ended);
  }

  // A crashed page must not leave a frozen or blank view without a word.
  void ShowCrashPage() {
    const std::string uri = CurrentUrl();
    failure_pages_->Show(
        {.heading = "页面已停止响应", .explanation = "请点击“刷新”重新载入。", .address = ""}, uri);
  }

  WebKitWebView* view_ = nullptr;
  std::unique_ptr<ViewDownloads> downloads_;
  std::unique_ptr<AudibleWatch> audible_;
  std::unique_ptr<FullScreenVideo> full_screen_video_;
  std::unique_ptr<FailurePages> failure_pages_;
  std::unique_ptr<PageMenu> menu_;
  std::unique_ptr<SmallWindowView> small_;
  std::unique_ptr<CastView> cast_;
  bool ending_ = false;
  bool shown_once_ = false;  // the view has been on screen: no more waiting for the window
  std::string deferred_url_;
  sigc::connection deferred_load_;
  std::function<void()> unfinished_;  // the last command, while its page is still to come
  Gtk::Widget* widget_ = nullptr;
  bool last_back_ = false;
  bool last_forward_ = true;  // the forward button starts enabled
};

}  // namespace

std::unique_ptr<Browser> CreateWebKitBrowser(const WebDataFolders& folders, const LoadTimings& timings) {
  return std::make_unique<WebKitBrowser>(folders, timings);
}

void EnableSandbox() {
  // Every view gets a context of its own making, which takes the setting when it is made; WebKit's
  // default context is never used, so it is not made for this.
  sandbox_wanted = true;
}

void UseWebProcessExtensions(const std::string& folder) { extensions_folder = folder; }

}  // namespace browser
