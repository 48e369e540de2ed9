#include "browser/failure_pages.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "browser/guarded.h"

namespace browser {

FailurePages::FailurePages(WebKitWebView* view, const LoadTimings& timings)
    : view_(view),
      timings_(timings),
      manager_(webkit_web_view_get_user_content_manager(view)),
      cancellable_(g_cancellable_new()) {
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     Guarded([&] { static_cast<FailurePages*>(self)->LoadChanged(event); });
                   }),
                   this);
  g_signal_connect(
      view, "load-failed",
      G_CALLBACK(
          +[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) -> gboolean {
            bool handled = false;
            Guarded([&] { handled = static_cast<FailurePages*>(self)->Failed(uri ? uri : "", error); });
            return handled;
          }),
      this);
  g_signal_connect(manager_, (std::string("script-message-received::") + kRefreshChannel).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
                     Guarded([&] { static_cast<FailurePages*>(self)->RefreshAsked(); });
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(manager_, kRefreshChannel);
}

FailurePages::~FailurePages() {
  answer_wait_.disconnect();
  next_try_.disconnect();
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_object_unref(monitor_);
  }
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kRefreshChannel);
}

void FailurePages::Show(const OwnPage& page, const std::string& address) {
  pending_address_ = address;
  pending_retry_ = false;
  own_page_asked_ = true;
  failed_ = true;  // what was loading is not looked at as a page of its own
  const std::string html = OwnPageHtml(page);
  // With the address as its base too, a page in place of one already shown (an error status) takes
  // that page's place in the history rather than a step after it.
  const char* uri = address.empty() ? "about:blank" : address.c_str();
  webkit_web_view_load_alternate_html(view_, html.c_str(), uri, uri);
}

// Asked for only once a load has failed: on some desktops the first call sets up a connection to
// the network manager, which a start-up that loads its page has no need of.
GNetworkMonitor* FailurePages::Monitor() {
  if (!monitor_) {
    monitor_ = G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()));
    g_signal_connect(monitor_, "network-changed",
                     G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer self) {
                       Guarded([&] { static_cast<FailurePages*>(self)->NetworkChanged(available); });
                     }),
                     this);
  }
  return monitor_;
}

void FailurePages::SetShown(bool shown) {
  const bool was_shown = shown_;
  shown_ = shown;
  if (shown && !was_shown) TryNow();
}

void FailurePages::LoadChanged(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // Whatever load this is (a try, the user's own), the try that was waiting is not needed.
      next_try_.disconnect();
      answer_wait_.disconnect();
      failed_ = false;
      answer_wait_over_ = false;
      own_load_ = own_page_asked_;
      own_page_asked_ = false;
      // Nothing in WebKit ends a load whose server takes the connection and never answers.
      if (!own_load_)
        answer_wait_ = Glib::signal_timeout().connect(
            [this] {
              Guarded([this] { AnswerWaitOver(); });
              return false;
            },
            unsigned(timings_.answer_wait.count()));
      break;
    case WEBKIT_LOAD_COMMITTED:
      answer_wait_.disconnect();
      own_page_shown_ = own_load_;
      failed_address_ = own_load_ ? pending_address_ : "";
      retrying_ = own_load_ && pending_retry_;
      if (retrying_) {
        ++attempts_;
        next_try_ = Glib::signal_timeout().connect(
            [this] {
              // Hidden or minimised, the window tries again once it is shown.
              if (shown_) Guarded([this] { TryNow(); });
              return false;
            },
            unsigned(pending_wait_.count()));
      }
      break;
    case WEBKIT_LOAD_FINISHED:
      answer_wait_.disconnect();
      if (!own_load_ && !failed_) CheckErrorStatus();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

bool FailurePages::Failed(const std::string& uri, const GError* error) {
  failed_ = true;
  answer_wait_.disconnect();
  if (own_load_) return false;
  const LoadFailure failure = answer_wait_over_
                                  ? LoadFailure::TimedOut
                                  : ClassifyLoadFailure(g_quark_to_string(error->domain), error->code,
                                                        g_network_monitor_get_network_available(Monitor()));
  if (failure == LoadFailure::None) {
    // The user stopped a try (or went elsewhere): the page stays, without trying by itself.
    if (retrying_) StopTries();
    return false;
  }
  ShowFailure(failure, uri);
  return true;
}

void FailurePages::ShowFailure(LoadFailure failure, const std::string& uri, int status) {
  if (uri != attempts_address_) {
    attempts_address_ = uri;
    attempts_ = 0;
  }
  OwnPage page = FailureWords(failure, uri, status);
  const bool retry = RetriesByItself(failure);
  if (retry) Monitor();  // its word that the network is back is a reason to try
  const auto wait = timings_.retry_unit * RetryDelay(attempts_).count();
  if (retry) page.next_try_seconds = int((wait.count() + 999) / 1000);
  Show(page, uri);
  pending_retry_ = retry;
  pending_wait_ = wait;
}

// An error status counts as a failure only when the server sent nothing to show with it; a page it
// sent is shown as it is.
void FailurePages::CheckErrorStatus() {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view_);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  const int status = response ? int(webkit_uri_response_get_status_code(response)) : 0;
  if (status < 500) {
    attempts_ = 0;
    attempts_address_.clear();
    return;
  }
  webkit_web_resource_get_data(
      resource, cancellable_,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        gsize length = 0;
        GError* error = nullptr;
        guchar* body =
            webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &length, &error);
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);

        g_clear_error(&error);
        // WebKit hands an empty body over as a single NUL.
        const bool empty = std::all_of(body, body + (body ? length : 0),
                                       [](guchar c) { return c == 0 || std::isspace(c) != 0; });
        g_free(body);
        if (cancelled || !empty) return;
        auto* self = static_cast<FailurePages*>(data);
        WebKitWebResource* resource = WEBKIT_WEB_RESOURCE(source);
        const char* uri = webkit_web_resource_get_uri(resource);
        // Only if that page is still the one shown.
        if (!uri || webkit_web_view_get_main_resource(self->view_) != resource ||
            webkit_web_view_is_loading(self->view_))
          return;
        WebKitURIResponse* response = webkit_web_resource_get_response(resource);
        Guarded([&] {
          self->ShowFailure(LoadFailure::ServerError, uri,
                            int(webkit_uri_response_get_status_code(response)));
        });
      },
      this);
}

void FailurePages::AnswerWaitOver() {
  if (!webkit_web_view_is_loading(view_)) return;
  answer_wait_over_ = true;
  webkit_web_view_stop_loading(view_);
}

void FailurePages::TryNow() {
  next_try_.disconnect();
  if (!retrying_ || failed_address_.empty() || webkit_web_view_is_loading(view_)) return;
  // Reloading the program's page loads the address it stands for.
  webkit_web_view_reload(view_);
}

// Any page could post to the channel; only the program's own page is reloaded for it.
void FailurePages::RefreshAsked() {
  if (!own_page_shown_ || webkit_web_view_is_loading(view_)) return;
  next_try_.disconnect();
  webkit_web_view_reload(view_);
}

void FailurePages::NetworkChanged(bool available) {
  if (available && shown_) TryNow();
}

void FailurePages::StopTries() {
  retrying_ = false;
  next_try_.disconnect();
  const std::string script =
      "if (window.tivoraTriesStopped) window.tivoraTriesStopped('" + std::string(kTriesStoppedLine) + "');";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace browser
