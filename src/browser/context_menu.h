#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace browser {

// The page's context menu as the viewer shows it: the engine's items in Chinese whatever the
// desktop's language (one table, by the engine's action), those with no place in the viewer left
// out, and the program's own items on top. A new item of the program's is one more Add().
class PageMenu {
 public:
  // Where the menu was opened, in the page's terms, and whether over a film.
  struct Place {
    bool pointed = false;  // false: the item was activated without a menu (no point)
    bool over_film = false;
    double x = 0, y = 0;
  };
  struct OwnItem {
    std::string name;  // the action's name, unique among the items
    // The caption for this opening of the menu; empty: the item is left out this time.
    std::function<std::string(const Place&)> caption;
    std::function<void(const Place&)> chosen;
  };

  explicit PageMenu(WebKitWebView* view);
  PageMenu(const PageMenu&) = delete;
  PageMenu& operator=(const PageMenu&) = delete;
  ~PageMenu();

  void Add(OwnItem item);

 private:
  struct Own {
    OwnItem item;
    GSimpleAction* action;
  };
  void Fill(WebKitContextMenu* menu, WebKitHitTestResult* hit, GdkEvent* event);

  WebKitWebView* view_;
  std::vector<std::unique_ptr<Own>> own_;
};

}  // namespace browser
