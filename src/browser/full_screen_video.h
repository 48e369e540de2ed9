#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "browser/frame_reports.h"

namespace browser {

// Keeps a film visible while a page makes the <video> element itself full screen.
//
// WebKit does not paint a video element that is full screen into the page (RenderVideo leaves it
// to the compositor's video layer, whenever the player supports accelerated rendering, as
// GStreamer's always does). A view that never composites therefore shows a black screen with the
// film's clock running. Full screen on any other element (a player's box) paints as usual. So a
// view that does not composite composites for as long as some frame's full-screen element is a
// video, and goes back to not compositing when it leaves. Made for views that never composite.
class FullScreenVideo {
 public:
  explicit FullScreenVideo(WebKitWebView* view);
  FullScreenVideo(const FullScreenVideo&) = delete;
  FullScreenVideo& operator=(const FullScreenVideo&) = delete;
  ~FullScreenVideo();

  // A new page, or a web process that ended: no film of it is full screen.
  void PageGone() { frames_.PageGone(); }

 private:
  void Said(bool video);
  void Composite(bool on);

  WebKitWebView* view_;
  WebKitSettings* settings_;
  bool compositing_ = false;
  FrameReports frames_;
  unsigned asked_ = 0;  // tells a late check from the current one
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace browser
