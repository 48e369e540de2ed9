#pragma once

#include <sigc++/connection.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/context_menu.h"

namespace browser {

// The view's side of the small film window: the film's player box put full screen within the view
// alone (the page sees its full screen; the window is left to its owner), the page's context menu's
// items to enter and leave it, and the end of it when the page goes away.
class SmallWindowView {
 public:
  // `changed(entering, aspect)`: the page has put the box full screen, or has left it. `asked()`: the
  // context menu's item was chosen.
  SmallWindowView(WebKitWebView* view, PageMenu& menu, std::function<void(bool, double)> changed,
                  std::function<void()> asked);
  SmallWindowView(const SmallWindowView&) = delete;
  SmallWindowView& operator=(const SmallWindowView&) = delete;
  ~SmallWindowView();

  // Takes the film the context menu was opened on, or else the largest one playing; nothing happens
  // where there is none.
  void Enter();
  // The page out of full screen, and its full screen the window's again.
  void Leave();
  bool Small() const { return wanted_; }
  // Another page, or none: the film is gone, and the request with it. Tells nobody: the window
  // hears of the page's end from the view.
  void PageGone();

 private:
  void Evaluate(const std::string& script, std::function<void(const std::string&)> answer);
  void FrameAnswered(const std::string& message);
  void Found(bool pointed);
  bool FullScreenChanged(bool entering);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  std::function<void(bool, double)> changed_;
  std::function<void()> asked_;
  bool wanted_ = false;   // from the request until the window is given back
  bool entered_ = false;  // the page has gone full screen for it
  bool pointed_ = false;  // the next Enter() takes the film under the context menu's pointer
  double point_x_ = 0, point_y_ = 0;
  double aspect_ = 16.0 / 9.0;
  unsigned request_ = 0;  // tells a late answer from the current request
  sigc::connection given_up_;
  // The films' descriptions so far, by frame (empty: the top document), while the frames answer.
  std::vector<std::pair<std::string, std::string>> answers_;
  sigc::connection frames_wait_;
  bool collecting_ = false;
  bool filled_ = false;  // frames were told to fill their windows with the film's box
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace browser
