#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>

namespace browser {

// A yes or no that each frame of a view's page tells the program for itself, through a script in
// the page's own world (which costs nothing while the page is still) posting "FRAME:1" or
// "FRAME:0" to `channel`. The answer is yes while any frame of the current page says yes; a new
// page, or a web process that ended, starts again from no (the view's owner calls PageGone()).
class FrameReports {
 public:
  // `script` is added to every frame at document start; `changed` hears the answer after each
  // frame's report, and each change when a page goes.
  FrameReports(WebKitWebView* view, const char* channel, const char* script,
               std::function<void(bool)> changed);
  FrameReports(const FrameReports&) = delete;
  FrameReports& operator=(const FrameReports&) = delete;
  ~FrameReports();

  bool Any() const { return any_; }
  // The frames that said yes are gone with their page or their process.
  void PageGone();

 private:
  void FrameSaid(const std::string& message);
  void Update();

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  std::string channel_;
  std::function<void(bool)> changed_;
  std::map<std::string, bool> frames_;  // by a name each frame's script picked for itself
  bool any_ = false;
};

}  // namespace browser
