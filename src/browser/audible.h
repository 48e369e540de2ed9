#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "browser/frame_reports.h"

namespace browser {

// Whether a view's page plays sound that can be heard. WebKit's own "is-playing-audio" counts a
// muted video too (a preview playing silently on a page), so each frame of the page also tells
// whether any of its media plays unmuted; sound is heard when both say so.
class AudibleWatch {
 public:
  AudibleWatch(WebKitWebView* view, std::function<void(bool)> changed);
  AudibleWatch(const AudibleWatch&) = delete;
  AudibleWatch& operator=(const AudibleWatch&) = delete;
  ~AudibleWatch();

  bool Audible() const { return audible_; }
  // A new page, or a web process that ended: none of its media plays.
  void PageGone() { frames_.PageGone(); }

 private:
  void Update();

  WebKitWebView* view_;
  std::function<void(bool)> changed_;
  FrameReports frames_;
  bool audible_ = false;
};

}  // namespace browser
