#include "browser/small_window.h"

#include <glibmm/main.h>

#include <optional>
#include <string>

#include "browser/guarded.h"
#include "browser/message_catalog.h"
#include "browser/small_window_rules.h"
#include "net/number_text.h"

namespace browser {

namespace {

// The program's scripts run in a world of their own, out of the page's reach; it is made only when
// the small window is asked for (see the full-screen scripts in webkit_browser.cpp).
constexpr const char* kWorld = "tivora";
// A request the page neither carries out nor refuses within this is given up.
constexpr unsigned kRequestWaitMs = 3000;

// The films of the page, described for ReadFilms(); with a point, only the one under it.
std::string FilmsScript(bool pointed, double x, double y) {
  return R"js((() => {
  let films = Array.from(document.querySelectorAll("video"));
  if ()js" +
         std::string(pointed ? "true" : "false") + R"js() {
    const hit = document.elementsFromPoint()js" +
         net::NumberText(x) + ", " + net::NumberText(y) + R"js().find((e) => e.localName === "video");
    films = hit ? [hit] : [];
  }
  window.tivoraSmallFilms = films;
  return films.map((film) => {
    const shown = film.getBoundingClientRect();
    const boxes = [];
    for (let e = film.parentElement; e && e !== document.body && e !== document.documentElement;
         e = e.parentElement) {
      const box = e.getBoundingClientRect();
      boxes.push(box.width + " " + box.height);
    }
    return [shown.width, shown.height, film.videoWidth, film.videoHeight,
            !film.paused && !film.ended ? 1 : 0, boxes.length].concat(boxes).join(" ");
  }).join("\n");
})())js";
}

// Puts the chosen box full screen, as the player's own button would. A double click the page does
// not answer itself ends it, as the window's other ways out do.
std::string EnterScript(int film, int depth) {
  return R"js((() => {
  const film = (window.tivoraSmallFilms || [])[)js" +
         std::to_string(film) + R"js(];
  if (!film || !film.isConnected) return false;
  let box = film;
  for (let i = 0; i <= )js" +
         std::to_string(depth) + R"js( && box.parentElement; i++) box = box.parentElement;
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
}

// The engine's English text for each of its stock items: the key of its translations.
const char* EngineText(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return "_Open Link";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      return "Open Link in New _Window";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      return "_Download Linked File";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return "Copy Link Loc_ation";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      return "Open _Image in New Window";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return "Sa_ve Image As";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return "Cop_y Image";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
      return "Copy Image _Address";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      return "Open _Frame in New Window";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      return "_Back";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      return "_Forward";
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      return "_Stop";
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return "_Reload";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return "_Copy";
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return "Cu_t";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return "_Paste";
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      return "_Delete";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return "Select _All";
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
      return "Input _Methods";
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      return "_Insert Unicode Control Character";
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      return "No Guesses Found";
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      return "_Ignore Spelling";
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return "_Learn Spelling";
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return "Ignore _Grammar";
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
      return "_Font";
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
      return "_Bold";
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
      return "_Italic";
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
      return "_Underline";
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
      return "_Outline";
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return "Inspect _Element";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      return "Open _Video in New Window";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return "Open _Audio in New Window";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
      return "Cop_y Video Link Location";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
      return "Cop_y Audio Link Location";
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
      return "_Toggle Media Controls";
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
      return "Toggle Media _Loop Playback";
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
      return "Switch Video to _Fullscreen";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
      return "_Play";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
      return "_Pause";
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
      return "_Mute";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      return "Download _Video";
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return "Download _Audio";
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return "Insert _Emoji";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      return "Paste As Plain _Text";
    default:
      return nullptr;
  }
}

// The engine's own Chinese, whatever language the desktop speaks; read once.
const MessageCatalog* EngineChinese() {
  static const std::optional<MessageCatalog> catalog =
      MessageCatalog::Load(SystemCatalogFile("WebKitGTK-4.1", "zh_CN"));
  return catalog ? &*catalog : nullptr;
}

// A stock item under another caption, keeping whether it is checked and can be chosen.
WebKitContextMenuItem* Recaptioned(WebKitContextMenuItem* item, WebKitContextMenuAction action,
                                   const std::string& caption) {
  WebKitContextMenuItem* replacement =
      webkit_context_menu_item_new_from_stock_action_with_label(action, caption.c_str());
  GAction* before = webkit_context_menu_item_get_gaction(item);
  GAction* after = webkit_context_menu_item_get_gaction(replacement);
  if (before && after && G_IS_SIMPLE_ACTION(after)) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(after), g_action_get_enabled(before));
    GVariant* state = g_action_get_state(before);
    const GVariantType* type = g_action_get_state_type(after);
    if (state && type && g_variant_is_of_type(state, type))
      g_simple_action_set_state(G_SIMPLE_ACTION(after), state);
    if (state) g_variant_unref(state);
  }
  return replacement;
}

void Translate(WebKitContextMenu* menu) {
  const MessageCatalog* chinese = EngineChinese();
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) Translate(submenu);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const char* text = EngineText(action);
    const auto caption =
        text ? ContextMenuCaption(text, chinese ? chinese->Find(text) : std::string()) : std::nullopt;
    if (!caption || webkit_context_menu_item_get_submenu(item)) {
      ++i;
      continue;
    }
    if (caption->empty()) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    webkit_context_menu_insert(menu, Recaptioned(item, action, *caption), gint(i));
    webkit_context_menu_remove(menu, item);
    ++i;
  }
  // Nothing left between two separators, or at either end, once items are gone.
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const guint count = webkit_context_menu_get_n_items(menu);
    const bool lone =
        webkit_context_menu_item_is_separator(item) &&
        (i == 0 || i + 1 == count ||
         webkit_context_menu_item_is_separator(webkit_context_menu_get_item_at_position(menu, i + 1)));
    if (lone)
      webkit_context_menu_remove(menu, item);
    else
      ++i;
  }
}

bool HasVideoItems(WebKitContextMenu* menu) {
  for (GList* items = webkit_context_menu_get_items(menu); items; items = items->next) {
    switch (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(items->data))) {
      case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

SmallWindowView::SmallWindowView(WebKitWebView* view, std::function<void(bool, double)> changed,
                                 std::function<void()> asked)
    : view_(view), changed_(std::move(changed)), asked_(std::move(asked)) {
  // The item carries the point the menu was opened at, for the film under it.
  action_ = g_simple_action_new("tivora-small-window", G_VARIANT_TYPE("(dd)"));
  g_signal_connect(action_, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* point, gpointer data) {
                     auto* self = static_cast<SmallWindowView*>(data);
                     self->pointed_ = point != nullptr;
                     if (point) g_variant_get(point, "(dd)", &self->point_x_, &self->point_y_);
                     Guarded([&] { self->asked_(); });
                     self->pointed_ = false;
                   }),
                   this);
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
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self) -> gboolean {
                     Guarded([&] { static_cast<SmallWindowView*>(self)->FillMenu(menu, hit, event); });
                     return FALSE;
                   }),
                   this);
  // Another page, or none: the film is gone, and with it the small window.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_COMMITTED)
                       Guarded([&] { static_cast<SmallWindowView*>(self)->Ended(); });
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     Guarded([&] { static_cast<SmallWindowView*>(self)->Ended(); });
                   }),
                   this);
}

SmallWindowView::~SmallWindowView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(action_, this);
  g_object_unref(action_);
}

void SmallWindowView::Enter() {
  if (wanted_) return;
  const bool pointed = pointed_;
  pointed_ = false;
  Evaluate(FilmsScript(pointed, point_x_, point_y_),
           [this, pointed](const std::string& films) { Found(films, pointed); });
}

void SmallWindowView::Evaluate(const std::string& script, std::function<void(const std::string&)> answer) {
  struct Call {
    std::weak_ptr<bool> alive;
    unsigned request;
    SmallWindowView* self;
    std::function<void(const std::string&)> answer;
  };
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, kWorld, nullptr, nullptr,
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

void SmallWindowView::Found(const std::string& text, bool pointed) {
  const std::vector<Film> films = ReadFilms(text);
  const auto chosen = ChooseFilm(films, pointed);
  if (!chosen) return;
  const Film& film = films[*chosen];
  const int depth = ChoosePlayerBox(film);
  aspect_ = FilmAspect(film, depth < 0 ? film.shown : film.ancestors[depth]);
  wanted_ = true;
  entered_ = false;
  Evaluate(EnterScript(*chosen, depth), [](const std::string&) {});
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
  wanted_ = false;
  ++request_;
  if (!entered_) return;
  entered_ = false;
  // Also calls off a return to full screen that the boss key's hiding may have left waiting.
  webkit_web_view_evaluate_javascript(
      view_, "window.tivoraFullScreen = null; if (document.fullscreenElement) document.exitFullscreen();", -1,
      kWorld, nullptr, nullptr, nullptr, nullptr);
}

void SmallWindowView::Ended() {
  given_up_.disconnect();
  const bool was = wanted_;
  wanted_ = entered_ = false;
  ++request_;
  if (was) changed_(false, 0);
}

void SmallWindowView::FillMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit, GdkEvent* event) {
  Translate(menu);
  const bool small = wanted_ && entered_;
  const bool over_film = hit && webkit_hit_test_result_context_is_media(hit) && HasVideoItems(menu);
  if (!small && !over_film) return;
  // Where the pointer was, in the page's terms.
  gdouble x = 0, y = 0;
  if (event) gdk_event_get_coords(event, &x, &y);
  const double zoom = webkit_web_view_get_zoom_level(view_) > 0 ? webkit_web_view_get_zoom_level(view_) : 1;
  if (webkit_context_menu_get_n_items(menu) > 0)
    webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_prepend(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action_), small ? "退出小窗" : "小窗播放",
                                                      g_variant_new("(dd)", x / zoom, y / zoom)));
}

}  // namespace browser
