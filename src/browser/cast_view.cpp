/*
 * Finds the film a page is playing, gathers what is needed to fetch it from elsewhere, and pauses
 * or resumes it in its frame. Resource signals and playlist bodies posted by the injected script
 * fill record_. A question from Ask() travels down through the frames, and their answers come back
 * to FrameSaid(). Settle() picks one answer, matches it with the record, adds title, position and
 * cookies, and calls what FindFilm() was given. The request number ties answers to the question
 * that is out. Pause() and Resume() address the frame Settle() last chose, so they do nothing
 * before a film was found.
 */
#include "browser/cast_view.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cstdio>

#include "browser/guarded.h"

namespace browser {

namespace {

// The same name is spelled out in the constructor's signal detail and inside kScript, so a change
// here has to be made there too.
constexpr const char* kChannel = "tivoraCast";
// How long the frames have to answer: the one under the pointer, or all of them.
constexpr unsigned kPointedWaitMs = 1000;
// A question to all frames waits out this time, since a later answer may bring a larger film,
// while a pointed one ends at its first answer. A pointed search that gets no answer at all takes
// 1000 + 400 = 1400 ms to settle.
constexpr unsigned kAllWaitMs = 400;
// The record keeps the latest loads of a page; a film's are among its first few.
constexpr std::size_t kMostLoads = 200;

// In every frame, in the page's own world (which costs nothing while nothing is asked). Frames of
// other hosts cannot be reached from the top, so each frame passes a question on to its own.
constexpr const char* kScript = R"js((() => {
  const frame = Math.random().toString(36).slice(2);
  let film = null;
  // The playlists a player reads, for the master among them: WebKit keeps no body of a script's load.
  const playlist = (url, text) => {
    if (typeof text === "string" && text.startsWith("#EXTM3U") && text.length < 1048576)
      window.webkit.messageHandlers.tivoraCast.postMessage({playlist: url, body: text});
  };
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function (...args) {
    this.addEventListener("load", () => {
      if (this.responseType === "" || this.responseType === "text") playlist(this.responseURL, this.responseText);
    });
    return send.apply(this, args);
  };
  const fetch = window.fetch;
  if (fetch) {
    window.fetch = function (...args) {
      return fetch.apply(this, args).then((response) => {
        const type = response.headers.get("content-type") || "";
        if (/mpegurl/i.test(type) || /\.m3u8($|\?)/i.test(response.url))
          response.clone().text().then((text) => playlist(response.url, text)).catch(() => {});
        return response;
      });
    };
  }
  const say = (answer) => window.webkit.messageHandlers.tivoraCast.postMessage(answer);
  const describe = (video) => {
    const box = video.getBoundingClientRect();
    return {frame, src: video.currentSrc || video.src || "", address: location.href, title: document.title,
            time: video.currentTime || 0, area: box.width * box.height, playing: !video.paused && !video.ended};
  };
  const onward = (data) => {
    for (let i = 0; i < window.frames.length; i++) {
      try { window.frames[i].postMessage(data, "*"); } catch (e) {}
    }
  };
  window.addEventListener("message", (event) => {
    const data = event.data;
    if (!data || typeof data !== "object" || typeof data.tivoraCast !== "string") return;
    event.stopImmediatePropagation();
    if (data.tivoraCast === "find" && data.point) {
      const [x, y] = data.point;
      const hit = document.elementsFromPoint(x, y);
      const video = hit.find((e) => e.localName === "video");
      if (video) {
        film = video;
        say(Object.assign({request: data.request}, describe(video)));
        return;
      }
      const inner = hit.find((e) => e.localName === "iframe" || e.localName === "frame");
      if (inner && inner.contentWindow) {
        const box = inner.getBoundingClientRect();
        inner.contentWindow.postMessage({tivoraCast: "find", request: data.request,
            point: [x - box.left - inner.clientLeft, y - box.top - inner.clientTop]}, "*");
      }
      return;
    }
    if (data.tivoraCast === "find") {
      const playing = Array.from(document.querySelectorAll("video")).filter((v) => !v.paused && !v.ended);
      if (playing.length) {
        film = playing.reduce((a, b) => (describe(b).area > describe(a).area ? b : a));
        say(Object.assign({request: data.request}, describe(film)));
      }
      onward(data);
      return;
    }
    if (data.frame !== frame) return onward(data);
    if (!film || !film.isConnected) return;
    if (data.tivoraCast === "pause") film.pause();
    if (data.tivoraCast === "resume") {
      try { film.currentTime = data.time; } catch (e) {}
      film.play().catch(() => {});
    }
  }, true);
})();)js";

// A property of a frame's answer.
JSCValue* Property(JSCValue* answer, const char* name) { return jsc_value_object_get_property(answer, name); }

// A property that is missing or not a string reads as empty, which is how FrameSaid() tells an
// answer from a playlist message. Both the value and its characters have to be released here.
std::string Text(JSCValue* answer, const char* name) {
  JSCValue* value = Property(answer, name);
  std::string text;
  if (jsc_value_is_string(value)) {
    gchar* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}

// A missing number reads as 0, so a message without a request number matches no question: Ask()
// counts from 1.
double Number(JSCValue* answer, const char* name) {
  JSCValue* value = Property(answer, name);
  const double number = jsc_value_is_number(value) ? jsc_value_to_double(value) : 0;
  g_object_unref(value);
  return number;
}

bool Yes(JSCValue* answer, const char* name) {
  JSCValue* value = Property(answer, name);
  const bool yes = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  g_object_unref(value);
  return yes;
}

// A frame's name as a script literal; the frames make theirs of letters and digits.
std::string FrameLiteral(const std::string& frame) {
  // Other characters are dropped because the name becomes part of a script, where a quote would
  // end the literal: a"b gives "ab".
  std::string literal = "\"";
  for (char c : frame)
    if (g_ascii_isalnum(c)) literal += c;
  return literal + "\"";
}

// The decimal sign is a point whatever the locale. With a comma, 12.5 would reach the script as
// 12,5 and a point of two numbers would have three.
std::string Decimal(double value) {
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_dtostr(text, sizeof text, value);
}

// What a load's signals carry: the record, which may be gone by then, and the page it began on.
struct LoadWatch {
  // Held as void because Record is private to CastView and cannot be named here; LoadStarted()
  // casts it back.
  std::weak_ptr<void> record;
  unsigned page;
  bool kept = false;
};

// A load goes to the end of the record; a playlist loaded again (a live one) keeps what it names.
void Keep(std::vector<MediaLoad>& loads, MediaLoad load) {
  // An address stands in the record once, so the first match is the only one. The loop has to stop
  // there, as erase() invalidates the iterator.
  for (auto it = loads.begin(); it != loads.end(); ++it)
    if (it->url == load.url) {
      // FrameSaid() may have stored the parts before the load's response was noticed. The entry
      // made from the response has none and would wipe them.
      if (load.parts.empty()) load.parts = std::move(it->parts);
      loads.erase(it);
      break;
    }
  // Checked after the erase: at 200 loads, one loaded again leaves 199 and pushes nothing out,
  // while a new one drops the oldest.
  if (loads.size() >= kMostLoads) loads.erase(loads.begin());
  loads.push_back(std::move(load));
}

}  // namespace

// Adds the menu item, then connects the script channel and the two load signals. The menu keeps
// lambdas that hold this object and PageMenu cannot take an item back, so the menu must not be
// used once this object is gone.
CastView::CastView(WebKitWebView* view, PageMenu& menu, std::function<void()> asked,
                   std::function<bool()> small)
    : view_(view),
      manager_(webkit_web_view_get_user_content_manager(view)),
      asked_(std::move(asked)),
      small_(std::move(small)) {
  // Over a film, and anywhere in the small window, whose film fills it.
  menu.Add({"tivora-cast",
            [this](const PageMenu::Place& place) {
              return std::string(place.over_film || small_() ? "投屏" : "");
            },
            [this](const PageMenu::Place& place) {
              // Kept until the next FindFilm(), which the owner may call from asked_() or later.
              // Without a point from the menu, that search goes to all frames.
              pointed_ = place.pointed;
              point_x_ = place.x;
              point_y_ = place.y;
              asked_();
            }});
  g_signal_connect(manager_, "script-message-received::tivoraCast",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_object(value)) return;
                     Guarded([&] { static_cast<CastView*>(self)->FrameSaid(value); });
                   }),
                   this);
  // Registered after the handler is connected, so that no message arrives with nobody listening.
  webkit_user_content_manager_register_script_message_handler(manager_, kChannel);
  // Injected at document start, because the script has to wrap XMLHttpRequest and fetch before the
  // page's own scripts take hold of them.
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  webkit_user_script_unref(script);
  g_signal_connect(
      view, "resource-load-started",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer self) {
        Guarded([&] { static_cast<CastView*>(self)->LoadStarted(resource); });
      }),
      this);
  // Each page keeps its own record: a new page starts an empty one.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // Until the commit the old page is still showing and its record still counts.
                     // Raising the page number makes the watches of its unfinished loads stale, so
                     // clearing the list is enough.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto& record = *static_cast<CastView*>(self)->record_;
                     ++record.page;
                     record.loads.clear();
                   }),
                   this);
}

// The timer's slot and the handlers hold a bare pointer to this object and have to go first.
// Watches on running loads and a pending cookie request stay connected, but find record_ or alive_
// expired and do nothing.
CastView::~CastView() {
  wait_.disconnect();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kChannel);
}

void CastView::LoadStarted(WebKitWebResource* resource) {
  if (resource == webkit_web_view_get_main_resource(view_)) return;
  // The type is known once the answer has come; a playlist's body once it is whole.
  auto* watch = new LoadWatch{record_, record_->page};
  // The watch belongs to the connection, whose destroy notify deletes it when the resource goes
  // away.
  g_signal_connect_data(
      resource, "notify::response", G_CALLBACK(+[](WebKitWebResource* resource, GParamSpec*, gpointer data) {
        auto* watch = static_cast<LoadWatch*>(data);
        auto record = std::static_pointer_cast<Record>(watch->record.lock());
        WebKitURIResponse* response = webkit_web_resource_get_response(resource);
        // The property can be notified more than once, and kept lets a load enter the record once.
        // The page check drops a load that began on page 3 and is answered on page 4.
        if (!record || record->page != watch->page || !response || watch->kept) return;
        const char* uri = webkit_web_resource_get_uri(resource);
        const char* type = webkit_uri_response_get_mime_type(response);
        const auto kind = StreamKindOf(uri ? uri : "", type ? type : "");
        if (!kind) return;
        watch->kept = true;
        Keep(record->loads, {uri, *kind, {}});
      }),
      watch, +[](gpointer data, GClosure*) { delete static_cast<LoadWatch*>(data); }, GConnectFlags(0));
}

void CastView::FindFilm(std::function<void(std::optional<CastFilm>)> found) {
  // A search still waiting for answers is replaced by the new one, and its callback is dropped
  // without a call.
  found_ = std::move(found);
  const bool pointed = pointed_;
  // Cleared so that the point serves a single search; the menu's pointer says nothing about a
  // later one.
  pointed_ = false;
  Ask(pointed);
}

// Starts a question afresh: a new number, no answers, no old timer. The text sent looks like
// {tivoraCast: "find", request: 3, point: [120.5, 64]}, and without a point it asks for playing
// films in all frames.
void CastView::Ask(bool pointed) {
  ++request_;
  answers_.clear();
  wait_.disconnect();
  std::string question = "{tivoraCast: \"find\", request: " + std::to_string(request_);
  if (pointed) question += ", point: [" + Decimal(point_x_) + ", " + Decimal(point_y_) + "]";
  Send(question + "}");
  // Ask(false) puts a new timer into wait_ while this one is still running; returning false ends
  // this one and leaves the new one alone.
  wait_ = Glib::signal_timeout().connect(
      [this, pointed] {
        // Nothing under the pointer answered (a film the page hides from hit tests): any that plays.
        if (pointed && answers_.empty())
          Ask(false);
        else
          Guarded([this] { Settle(); });
        return false;
      },
      pointed ? kPointedWaitMs : kAllWaitMs);
  // Set by the repeated question too, so that its answers are collected until the timer instead of
  // the first one being taken.
  pointed_answer_ = pointed;
}

// The message is pasted into a script as source text, so it has to be a complete expression built
// from our own literals. It is posted to the top frame, whose script answers it or passes it to
// the frames below.
void CastView::Send(const std::string& message) {
  webkit_web_view_evaluate_javascript(view_, ("window.postMessage(" + message + ", \"*\");").c_str(), -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void CastView::FrameSaid(JSCValue* said) {
  const std::string playlist = Text(said, "playlist");
  if (!playlist.empty()) {
    // The response usually made an entry already; its parts are replaced in place, without moving
    // it to the end.
    for (auto load = record_->loads.rbegin(); load != record_->loads.rend(); ++load)
      if (load->url == playlist) {
        load->parts = PlaylistAddresses(Text(said, "body"), playlist);
        return;
      }
    // No entry yet: the body came first or the response was not recognised. The script posts only
    // text that begins with #EXTM3U, hence the fixed kind.
    Keep(record_->loads, {playlist, StreamKind::Hls, PlaylistAddresses(Text(said, "body"), playlist)});
    return;
  }
  // A late answer to an earlier question carries an old number: if question 1 timed out and
  // question 2 is out, an answer to 1 is dropped.
  if (!found_ || unsigned(Number(said, "request")) != request_ || answers_.size() >= 64) return;
  answers_.push_back({Text(said, "frame"), Text(said, "src"), Text(said, "address"), Text(said, "title"),
                      Number(said, "time"), Number(said, "area"), Yes(said, "playing")});
  // The film under the pointer is the one; there is no other answer to wait for.
  if (pointed_answer_) Settle();
}

void CastView::Settle() {
  wait_.disconnect();
  // Taken out before it is called, so the callback can start another FindFilm() without its own
  // being cleared afterwards.
  auto found = std::move(found_);
  found_ = nullptr;
  // Outdates the question just settled, so answers still on their way are not counted.
  ++request_;
  if (!found) return;
  // With films of 640x360 (230400) and 320x180 (57600) the first wins; of equal areas, the earlier
  // answer. Without answers this is end() and the search yields nullopt.
  const auto best = std::max_element(answers_.begin(), answers_.end(),
                                     [](const Answer& a, const Answer& b) { return a.area < b.area; });
  std::optional<CastFilm> film;
  if (best != answers_.end()) film = CastFilmFor(best->src, record_->loads);
  // The frame of an earlier film stays in film_frame_, so Pause() and Resume() still reach that
  // one.
  if (!film) return found(std::nullopt);
  film_frame_ = best->frame;
  // The address of the frame that holds the film, which may differ from that of the page around
  // it.
  film->referer = best->address;
  const char* title = webkit_web_view_get_title(view_);
  film->title = title && *title ? title : best->title;
  film->position = best->time;
  film->user_agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
  // The cookies the view would send to the stream's address.
  struct Call {
    // Expires with the CastView, after which the callback is not called. The rest of Call is held
    // by value and needs nothing from the view.
    std::weak_ptr<bool> alive;
    CastFilm film;
    std::function<void(std::optional<CastFilm>)> found;
  };
  // Every cookie of the session, those that go with the stream's address kept: asked for one
  // address, WebKit 2.50 answered none for a page's own.
  WebKitCookieManager* cookies =
      webkit_website_data_manager_get_cookie_manager(webkit_web_view_get_website_data_manager(view_));
  webkit_cookie_manager_get_all_cookies(
      cookies, nullptr,
      +[](GObject* manager, GAsyncResult* result, gpointer data) {
        // Owns the call from here on, so it is freed on each way out.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GList* list =
            webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
        GUri* uri = g_uri_parse(call->film.url.c_str(), G_URI_FLAGS_NONE, nullptr);
        GSList* applying = nullptr;
        // On a failed request the list is null, and an address that does not parse gives no uri.
        // Either way the film is handed over without cookies.
        for (GList* c = list; c && uri; c = c->next)
          if (soup_cookie_applies_to_uri(static_cast<SoupCookie*>(c->data), uri))
            applying = g_slist_append(applying, c->data);
        if (applying) {
          gchar* header = soup_cookies_to_cookie_header(applying);
          if (header) call->film.cookies = header;
          g_free(header);
        }
        // Frees just the links: the cookies are borrowed from list, which frees them below.
        g_slist_free(applying);
        if (uri) g_uri_unref(uri);
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (!call->alive.expired()) Guarded([&] { call->found(std::move(call->film)); });
      },
      new Call{alive_, std::move(*film), std::move(found)});
}

// The question goes through the frames until one knows the name as its own. Names are drawn anew
// for each document, so after a reload none matches.
void CastView::Pause() {
  if (!film_frame_.empty()) Send("{tivoraCast: \"pause\", frame: " + FrameLiteral(film_frame_) + "}");
}

void CastView::Resume(double position) {
  if (!film_frame_.empty())
    Send("{tivoraCast: \"resume\", frame: " + FrameLiteral(film_frame_) + ", time: " + Decimal(position) +
         "}");
}

}  // namespace browser
