#pragma once

#include <sigc++/connection.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/cast_rules.h"
#include "browser/context_menu.h"

namespace browser {

// The view's side of casting a film to a TV: the record of the page's film-like loads (the stream a
// player fed its blob: from), the film under the context menu's "投屏" item or else the largest
// playing one in any frame, and pausing it and going on with it there. Frames answer through a
// script in each of them, in the page's own world.
class CastView {
 public:
  // `asked()`: the menu's item was chosen. `small()`: the small window is up, where the menu offers
  // the item wherever it opens.
  CastView(WebKitWebView* view, PageMenu& menu, std::function<void()> asked, std::function<bool()> small);
  CastView(const CastView&) = delete;
  CastView& operator=(const CastView&) = delete;
  ~CastView();

  // The film the menu was opened on, or the largest playing; nullopt when none plays or the page
  // gave nothing a TV could fetch.
  void FindFilm(std::function<void(std::optional<CastFilm>)> found);
  // The film last found, wherever its frame is; nothing where it is gone (another page).
  void Pause();
  void Resume(double position);

 private:
  struct Answer {
    std::string frame, src, address, title;
    double time = 0, area = 0;
    bool playing = false;
  };
  struct Record {
    unsigned page = 0;  // counts the pages, so that a late load of the one before is not kept
    std::vector<MediaLoad> loads;
  };
  void Ask(bool pointed);
  void FrameSaid(JSCValue* said);
  void Settle();
  void Send(const std::string& message);
  void LoadStarted(WebKitWebResource* resource);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  std::function<void()> asked_;
  std::function<bool()> small_;
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
  std::function<void(std::optional<CastFilm>)> found_;
  std::vector<Answer> answers_;
  unsigned request_ = 0;
  bool pointed_ = false;         // the next FindFilm() takes the film under the menu's pointer
  bool pointed_answer_ = false;  // the question out is for that film
  double point_x_ = 0, point_y_ = 0;
  std::string film_frame_;  // the frame whose film was cast
  sigc::connection wait_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace browser
