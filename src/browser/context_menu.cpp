/*
 * Rewrites the engine's context menu each time it opens and puts the program's own items above it.
 * The signal handler passes the menu to Fill(), which first has Translate() recaption or remove
 * the stock items, then judges from the hit test and what is left whether a film is under the
 * pointer. That and the pointer's place go to the caption function of each own item, which decides
 * whether the item shows. Choosing one activates the action made in Add(), which gets the point
 * back as its parameter.
 */
#include "browser/context_menu.h"

#include <optional>

#include "browser/guarded.h"
#include "browser/message_catalog.h"
#include "browser/small_window_rules.h"

namespace browser {

namespace {

// engine_text has to match the engine's string to the letter, underscore included, or the catalog
// lookup in Translate() finds nothing.
struct EngineItem {
  WebKitContextMenuAction action;
  const char* engine_text;  // the engine's English: the key of its translations, mnemonic and all
  const char* own;          // the viewer's Chinese where the engine has none; empty: left out
};

// The engine's stock items the viewer knows; any other stays as the engine has it.
constexpr EngineItem kEngineItems[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, "_Open Link", "打开链接"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, "Open Link in New _Window", "在新窗口中打开链接"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, "_Download Linked File", "下载链接的文件"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "Copy Link Loc_ation", "复制链接地址"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, "Open _Image in New Window", "在新窗口中打开图片"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, "Sa_ve Image As", "图片另存为"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, "Cop_y Image", "复制图片"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "Copy Image _Address", "复制图片地址"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, "Open _Frame in New Window", "在新窗口中打开框架"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, "_Back", "后退"},
    {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, "_Forward", "前进"},
    {WEBKIT_CONTEXT_MENU_ACTION_STOP, "_Stop", "停止"},
    {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, "_Reload", "刷新"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "_Copy", "复制"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cu_t", "剪切"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "_Paste", "粘贴"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "_Delete", "删除"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Select _All", "全选"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "Input _Methods", "输入法"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "_Insert Unicode Control Character", "插入 Unicode 控制字符"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "No Guesses Found", "没有拼写建议"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "_Ignore Spelling", "忽略拼写"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "_Learn Spelling", "学习拼写"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "Ignore _Grammar", "忽略语法"},
    {WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU, "_Font", "字体"},
    {WEBKIT_CONTEXT_MENU_ACTION_BOLD, "_Bold", "粗体"},
    {WEBKIT_CONTEXT_MENU_ACTION_ITALIC, "_Italic", "斜体"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE, "_Underline", "下划线"},
    {WEBKIT_CONTEXT_MENU_ACTION_OUTLINE, "_Outline", "轮廓"},
    // The viewer has no developer tools, and a bare film file in place of the portal (or nothing at
    // all, for a stream a player feeds itself) is no window of its.
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, "Inspect _Element", ""},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, "Open _Video in New Window", ""},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, "Open _Audio in New Window", ""},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD, "Cop_y Video Link Location", "复制视频地址"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD, "Cop_y Audio Link Location", "复制音频地址"},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, "_Toggle Media Controls", "显示或隐藏控件"},
    {WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP, "Toggle Media _Loop Playback", "循环播放"},
    {WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, "Switch Video to _Fullscreen", "全屏播放"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, "_Play", "播放"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE, "_Pause", "暂停"},
    {WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE, "_Mute", "静音"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, "Download _Video", "下载视频"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, "Download _Audio", "下载音频"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "Insert _Emoji", "插入表情符号"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "Paste As Plain _Text", "粘贴为纯文本"},
};

// Null for an action not in the table, such as that of a separator, which Translate() then leaves
// as it is.
const EngineItem* Find(WebKitContextMenuAction action) {
  for (const EngineItem& item : kEngineItems)
    if (item.action == action) return &item;
  return nullptr;
}

// The engine's own Chinese, whatever language the desktop speaks; read once.
const MessageCatalog* EngineChinese() {
  // Loaded when the first menu opens. A failed load is remembered as well and not tried again;
  // captions then come from the table alone.
  static const std::optional<MessageCatalog> catalog =
      MessageCatalog::Load(SystemCatalogFile("WebKitGTK-4.1", "zh_CN"));
  return catalog ? &*catalog : nullptr;
}

// A stock item under another caption, keeping whether it is checked and can be chosen.
WebKitContextMenuItem* Recaptioned(WebKitContextMenuItem* item, WebKitContextMenuAction action,
                                   const std::string& caption) {
  // The label of an existing item cannot be set, so a new one is made from the same stock action.
  // The engine still carries it out, and HasVideoItems() still recognises it.
  WebKitContextMenuItem* replacement =
      webkit_context_menu_item_new_from_stock_action_with_label(action, caption.c_str());
  GAction* before = webkit_context_menu_item_get_gaction(item);
  GAction* after = webkit_context_menu_item_get_gaction(replacement);
  if (before && after && G_IS_SIMPLE_ACTION(after)) {
    g_simple_action_set_enabled(G_SIMPLE_ACTION(after), g_action_get_enabled(before));
    // Null for an action without a state; otherwise a reference that has to be released below.
    GVariant* state = g_action_get_state(before);
    const GVariantType* type = g_action_get_state_type(after);
    // A simple action accepts a state of its own type only, so one of another type is left out.
    if (state && type && g_variant_is_of_type(state, type))
      g_simple_action_set_state(G_SIMPLE_ACTION(after), state);
    if (state) g_variant_unref(state);
  }
  return replacement;
}

// Works in two passes, since removals in the first can leave separators with nothing between them.
// A submenu goes through both on its own by recursion.
void Translate(WebKitContextMenu* menu) {
  const MessageCatalog* chinese = EngineChinese();
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) Translate(submenu);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    const EngineItem* known = Find(action);
    // An item with a submenu keeps its caption, because a replacement made from the stock action
    // would come without the submenu.
    if (!known || webkit_context_menu_item_get_submenu(item)) {
      ++i;
      continue;
    }
    const std::string caption =
        ContextMenuCaption(known->own, known->engine_text, chinese ? chinese->Find(known->engine_text) : "");
    if (caption.empty()) {
      // i stays put here, as the next item has moved into this place.
      webkit_context_menu_remove(menu, item);
      continue;
    }
    // Inserted before the old item is removed, so the place is kept and the old item is still
    // there to copy from. With Back at 1, the new item takes 1, Back moves to 2 and is removed,
    // and the loop goes on at 2.
    webkit_context_menu_insert(menu, Recaptioned(item, action, caption), gint(i));
    webkit_context_menu_remove(menu, item);
    ++i;
  }
  // Nothing left between two separators, or at either end, once items are gone.
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const guint count = webkit_context_menu_get_n_items(menu);
    // Of two separators in a row the first goes. Separator, Open, separator, separator, Copy,
    // separator ends as Open, separator, Copy. A last separator is found by the count, which is
    // read again in each round because it shrinks.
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

// The hit test speaks of media, which covers sound as well as film; the engine offers these items
// for film. Items that Translate() took out are no longer seen here, so at least one of the others
// has to remain.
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

PageMenu::PageMenu(WebKitWebView* view) : view_(view) {
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self) -> gboolean {
                     Guarded([&] { static_cast<PageMenu*>(self)->Fill(menu, hit, event); });
                     // FALSE lets the engine show the menu as changed; TRUE would suppress it.
                     return FALSE;
                   }),
                   this);
}

// An action can outlive this object if a menu item still holds it, so its handler is disconnected
// before the Own it points to is freed.
PageMenu::~PageMenu() {
  g_signal_handlers_disconnect_by_data(view_, this);
  for (const auto& own : own_) {
    g_signal_handlers_disconnect_by_data(own->action, own.get());
    g_object_unref(own->action);
  }
}

void PageMenu::Add(OwnItem item) {
  // The item carries the point the menu was opened at, for what is under it.
  GSimpleAction* action = g_simple_action_new(item.name.c_str(), G_VARIANT_TYPE("(dd)"));
  // The handler keeps this address. Own is held by pointer so that it does not move when own_
  // grows.
  auto* own = new Own{std::move(item), action};
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* point, gpointer data) {
                     auto* own = static_cast<Own*>(data);
                     Place place;
                     // The type has to agree with the one the action was made with and the target
                     // built in Fill(). over_film is not carried along and stays false, so
                     // chosen() cannot go by it.
                     if (point) g_variant_get(point, "(dd)", &place.x, &place.y);
                     place.pointed = point != nullptr;
                     Guarded([&] { own->item.chosen(place); });
                   }),
                   own);
  own_.emplace_back(own);
}

// Translate() runs before the own items are added, so the tidying of separators sees the engine's
// items alone.
void PageMenu::Fill(WebKitContextMenu* menu, WebKitHitTestResult* hit, GdkEvent* event) {
  Translate(menu);
  Place place;
  place.over_film = hit && webkit_hit_test_result_context_is_media(hit) && HasVideoItems(menu);
  // Where the pointer was, in the page's terms.
  gdouble x = 0, y = 0;
  if (event) gdk_event_get_coords(event, &x, &y);
  // Event coordinates grow with the zoom while the page's do not: at zoom 1.5, x = 300 is 200 in
  // the page. A zoom of 0 counts as 1 to keep the division sound.
  const double zoom = webkit_web_view_get_zoom_level(view_) > 0 ? webkit_web_view_get_zoom_level(view_) : 1;
  place.x = x / zoom;
  place.y = y / zoom;
  place.pointed = true;
  // The program's own items on top, in the order they were added.
  bool any = false;
  // Each item is put at the top, so going backwards gives the order of adding: for A and B, B goes
  // in first and A above it. Captions are therefore asked for last to first.
  for (auto own = own_.rbegin(); own != own_.rend(); ++own) {
    const std::string caption = (*own)->item.caption(place);
    if (caption.empty()) continue;
    // Put in once, before the first own item that shows, so it ends up below all of them. An empty
    // menu gets none.
    if (!any && webkit_context_menu_get_n_items(menu) > 0)
      webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
    any = true;
    webkit_context_menu_prepend(
        menu, webkit_context_menu_item_new_from_gaction(G_ACTION((*own)->action), caption.c_str(),
                                                        g_variant_new("(dd)", place.x, place.y)));
  }
}

}  // namespace browser
