#include "browser/small_window.h"

#include <glibmm/main.h>

#include <optional>
#include <string>

#include "browser/guarded.h"
#include "browser/own_world.h"
#include "browser/small_window_rules.h"
#include "net/number_text.h"

namespace browser {

namespace {

// A request the page neither carries out nor refuses within this is given up.
constexpr unsigned kRequestWaitMs = 3000;

// What every script of the small window's shares: the films, how one is described for
// ReadFilms(), the frames below asked the same (`route`: the frames' places, each among its parent's
// frames, from the top down), and the box that fills the screen.
constexpr const char* kCommon = R"js(
  const describe = (film) => {
    const shown = film.getBoundingClientRect();
    const boxes = [];
    for (let e = film.parentElement; e && e !== document.body && e !== document.documentElement;
         e = e.parentElement) {
      const box = e.getBoundingClientRect();
      boxes.push(box.width + " " + box.height);
    }
    return [shown.width, shown.height, film.videoWidth, film.videoHeight,
            !film.paused && !film.ended ? 1 : 0, boxes.length].concat(boxes).join(" ");
  };
  const list = (pointed, x, y) => {
    if (!pointed) return Array.from(document.querySelectorAll("video"));
    const hit = document.elementsFromPoint(x, y).find((e) => e.localName === "video");
    return hit ? [hit] : [];
  };
  const frames = () => Array.from(document.querySelectorAll("iframe, frame"));
  const ask = (message, route) => frames().forEach((element, i) => {
    if (!element.contentWindow) return;
    const box = element.getBoundingClientRect();
    element.contentWindow.postMessage({tivoraSmall: Object.assign({}, message, {
      route: route.concat(i),
      x: message.x - box.left - element.clientLeft, y: message.y - box.top - element.clientTop})}, "*");
  });
  const boxOf = (film, depth) => {
    let box = film;
    for (let i = 0; i <= depth && box.parentElement; i++) box = box.parentElement;
    return box;
  };
)js";

// The films of the top document, described for ReadFilms(); with a point, only the one under it.
// The frames are asked too, and answer on their own (FrameScript).
std::string FilmsScript(unsigned request, bool pointed, double x, double y) {
  return std::string("(() => {") + kCommon + "const [request, pointed, x, y] = [" + std::to_string(request) +
         ", " + (pointed ? "true" : "false") + ", " + net::NumberText(x) + ", " + net::NumberText(y) + R"js(];
  ask({what: "list", request, pointed, x, y}, []);
  const films = list(pointed, x, y);
  window.tivoraSmallFilms = films;
  return films.map(describe).join("\n");
})())js";
}

// The chosen film's box full screen, as the player's own button would. In a frame, the top
// document's frame element goes full screen (a frame of another site may not, without the user's
// own click in it), and each frame on the way fills its window with the next one, the last with the
// film's box.
std::string EnterScript(const std::string& route, int film, int depth) {
  const std::string numbers = std::to_string(film) + ", " + std::to_string(depth);
  if (route.empty())
    return std::string("(() => {") + kCommon + "const [film, depth] = [" + numbers + R"js(];
  const chosen = (window.tivoraSmallFilms || [])[film];
  if (!chosen || !chosen.isConnected) return false;
  const box = boxOf(chosen, depth);
  // A double click the player does not take for itself (xgplayer 3 does) leaves too.
  const leave = () => setTimeout(() => {
    if (document.fullscreenElement === box) document.exitFullscreen().catch(() => {});
  }, 0);
  const ended = () => {
    if (document.fullscreenElement) return;
    document.removeEventListener("dblclick", leave);
    document.removeEventListener("fullscreenchange", ended);
  };
  document.addEventListener("dblclick", leave);
  document.addEventListener("fullscreenchange", ended);
  box.requestFullscreen().catch(ended);
  return true;
})())js";
  return std::string("(() => {") + kCommon + "const [film, depth, route] = [" + numbers + ", [" + route +
         R"js(]];
  const element = frames()[route[0]];
  if (!element || !element.contentWindow) return false;
  element.requestFullscreen().catch(() => {});
  element.contentWindow.postMessage({tivoraSmall: {what: "fill", rest: route.slice(1), film, depth}}, "*");
  return true;
})())js";
}

// Gives every frame its own look back, once the small window is over.
constexpr const char* kUnfillScript = R"js((() => {
  for (const element of document.querySelectorAll("iframe, frame"))
    if (element.contentWindow) element.contentWindow.postMessage({tivoraSmall: {what: "unfill"}}, "*");
})())js";

// In every frame but the top one: answers the program's questions, passed down from frame to frame
// (a frame of another site is out of reach otherwise), through the page's world, which costs
// nothing while nobody asks. Only its parent may ask.
constexpr const char* kChannel = "tivoraSmallFilms";
std::string FrameScript() {
  return std::string("(() => {\n  if (window === window.top) return;") + kCommon + R"js(
  let films = [], request = -1;
  const filled = [];
  const fill = (element) => {
    filled.push([element, element.getAttribute("style")]);
    element.style.cssText += ";position: fixed !important; left: 0 !important; top: 0 !important;" +
      "width: 100vw !important; height: 100vh !important; max-width: none !important;" +
      "max-height: none !important; margin: 0 !important; transform: none !important;" +
      "z-index: 2147483647 !important";
  };
  window.addEventListener("message", (event) => {
    const message = event.data && event.data.tivoraSmall;
    if (!message || event.source !== window.parent) return;
    if (message.what === "list") {
      ask(message, message.route);
      request = message.request;
      films = list(message.pointed, message.x, message.y);
      const shown = films.map(describe);
      if (shown.length)
        window.webkit.messageHandlers.tivoraSmallFilms.postMessage(
            request + " " + message.route.join(",") + "\n" + shown.join("\n"));
    } else if (message.what === "fill") {
      if (message.rest.length) {
        const element = frames()[message.rest[0]];
        if (!element || !element.contentWindow) return;
        fill(element);
        element.contentWindow.postMessage({tivoraSmall: Object.assign({}, message, {rest: message.rest.slice(1)})}, "*");
      } else if (films[message.film] && films[message.film].isConnected) {
        fill(boxOf(films[message.film], message.depth));
      }
    } else if (message.what === "unfill") {
      for (const [element, style] of filled.splice(0))
        style === null ? element.removeAttribute("style") : element.setAttribute("style", style);
      for (const element of frames())
        if (element.contentWindow) element.contentWindow.postMessage(event.data, "*");
    }
  }, true);
})();)js";
}

// How long the frames have to answer after the top document has.
constexpr unsigned kFramesWaitMs = 250;

}  // namespace

SmallWindowView::SmallWindowView(WebKitWebView* view, PageMenu& menu,
                                 std::function<void(bool, double)> changed, std::function<void()> asked)
    : view_(view),
      manager_(webkit_web_view_get_user_content_manager(view)),
      changed_(std::move(changed)),
      asked_(std::move(asked)) {
  g_signal_connect(manager_, (std::string("script-message-received::") + kChannel).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(value)) return;
                     gchar* text = jsc_value_to_string(value);
                     Guarded([&] { static_cast<SmallWindowView*>(self)->FrameAnswered(text); });
                     g_free(text);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler(manager_, kChannel);
  WebKitUserScript* frames =
      webkit_user_script_new(FrameScript().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager_, frames);
  webkit_user_script_unref(frames);
  menu.Add({"tivora-small-window",
            [this](const PageMenu::Place& place) {
              if (wanted_ && entered_) return std::string("退出小窗");
              return std::string(place.over_film ? "小窗播放" : "");
            },
            [this](const PageMenu::Place& place) {
              pointed_ = place.pointed;
              point_x_ = place.x;
              point_y_ = place.y;
              asked_();
              pointed_ = false;
            }});
  // Connected ahead of the window's own full-screen handlers: a full screen of the small window's
  // stops here, so WebKit leaves the window to its owner and only the page goes full screen.
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
                     bool taken = false;
                     Guarded([&] { taken = static_cast<SmallWindowView*>(self)->FullScreenChanged(true); });
                     return taken;
                   }),
                   this);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
                     bool taken = false;
                     Guarded([&] { taken = static_cast<SmallWindowView*>(self)->FullScreenChanged(false); });
                     return taken;
                   }),
                   this);
}

SmallWindowView::~SmallWindowView() {
  // The waits' callbacks hold this object.
  given_up_.disconnect();
  frames_wait_.disconnect();
  g_signal_handlers_disconnect_by_data(manager_, this);
  webkit_user_content_manager_unregister_script_message_handler(manager_, kChannel);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void SmallWindowView::Enter() {
  if (wanted_ || collecting_) return;
  const bool pointed = pointed_;
  pointed_ = false;
  answers_.clear();
  collecting_ = true;
  Evaluate(FilmsScript(request_ + 1, pointed, point_x_, point_y_), [this, pointed](const std::string& films) {
    answers_.insert(answers_.begin(), {std::string(), films});
    // The frames' answers come on their own, each after a hop or two.
    frames_wait_ = Glib::signal_timeout().connect(
        [this, pointed] {
          Found(pointed);
          return false;
        },
        kFramesWaitMs);
  });
}

void SmallWindowView::FrameAnswered(const std::string& message) {
  // "REQUEST FRAME\nfilms"
  const auto space = message.find(' '), line = message.find('\n');
  if (space == std::string::npos || line == std::string::npos || space > line) return;
  if (!collecting_ || message.substr(0, space) != std::to_string(request_)) return;
  // A page cannot grow the list without end.
  if (answers_.size() > 64) return;
  answers_.push_back({message.substr(space + 1, line - space - 1), message.substr(line + 1)});
}

void SmallWindowView::Evaluate(const std::string& script, std::function<void(const std::string&)> answer) {
  struct Call {
    std::weak_ptr<bool> alive;
    unsigned request;
    SmallWindowView* self;
    std::function<void(const std::string&)> answer;
  };
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, kOwnWorld, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        std::string text;
        if (value && jsc_value_is_string(value)) {
          gchar* chars = jsc_value_to_string(value);
          text = chars;
          g_free(chars);
        }
        if (value) g_object_unref(value);
        // Answers for a view that is gone, or for a request given up since, are dropped.
        if (call->alive.expired() || call->request != call->self->request_) return;
        Guarded([&] { call->answer(text); });
      },
      new Call{alive_, ++request_, this, std::move(answer)});
}

void SmallWindowView::Found(bool pointed) {
  collecting_ = false;
  // The films of every frame in one list, the top document's first; each knows its frame.
  std::vector<Film> films;
  std::vector<std::pair<std::string, int>> where;
  for (const auto& [frame, text] : std::exchange(answers_, {})) {
    const std::vector<Film> some = ReadFilms(text);
    for (std::size_t i = 0; i < some.size(); ++i) {
      films.push_back(some[i]);
      where.emplace_back(frame, int(i));
    }
  }
  const auto chosen = ChooseFilm(films, pointed);
  if (!chosen) return;
  const Film& film = films[*chosen];
  const int depth = ChoosePlayerBox(film);
  aspect_ = FilmAspect(film, depth < 0 ? film.shown : film.ancestors[depth]);
  wanted_ = true;
  entered_ = false;
  filled_ = !where[*chosen].first.empty();
  Evaluate(EnterScript(where[*chosen].first, where[*chosen].second, depth), [](const std::string&) {});
  // A page that never carries the request out (nor refuses it) must not have its own full screen
  // taken for the small window later.
  given_up_.disconnect();
  given_up_ = Glib::signal_timeout().connect(
      [this] {
        if (!entered_) wanted_ = false;
        return false;
      },
      kRequestWaitMs);
}

bool SmallWindowView::FullScreenChanged(bool entering) {
  if (!wanted_) return false;
  if (entering) {
    given_up_.disconnect();
    entered_ = true;
    changed_(true, aspect_);
  } else if (entered_) {
    entered_ = false;
    changed_(false, 0);
  }
  return true;
}

void SmallWindowView::Leave() {
  given_up_.disconnect();
  frames_wait_.disconnect();
  collecting_ = false;
  wanted_ = false;
  ++request_;
  if (std::exchange(filled_, false))
    webkit_web_view_evaluate_javascript(view_, kUnfillScript, -1, kOwnWorld, nullptr, nullptr, nullptr,
                                        nullptr);
  if (!entered_) return;
  entered_ = false;
  webkit_web_view_evaluate_javascript(view_, kLeaveFullScreenScript, -1, kOwnWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}

void SmallWindowView::PageGone() {
  given_up_.disconnect();
  frames_wait_.disconnect();
  collecting_ = false;
  filled_ = false;
  wanted_ = entered_ = false;
  ++request_;
}

}  // namespace browser
