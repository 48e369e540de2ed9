#include "browser/small_window_rules.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string_view>

namespace browser {

std::vector<Film> ReadFilms(const std::string& text) {
  std::vector<Film> films;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    Film film;
    int playing = 0;
    std::size_t count = 0;
    if (!(in >> film.shown.width >> film.shown.height >> film.picture.width >> film.picture.height >>
          playing >> count) ||
        count > 1000)
      continue;
    film.playing = playing != 0;
    bool whole = true;
    for (std::size_t i = 0; i < count && whole; ++i) {
      Extent box;
      whole = bool(in >> box.width >> box.height);
      film.ancestors.push_back(box);
    }
    if (whole) films.push_back(film);
  }
  return films;
}

namespace {

bool HasPicture(const Film& film) {
  return film.picture.width > 0 && film.picture.height > 0 && film.shown.width > 0 && film.shown.height > 0;
}

}  // namespace

std::optional<int> ChooseFilm(const std::vector<Film>& films, bool pointed) {
  if (pointed) {
    if (!films.empty() && HasPicture(films.front())) return 0;
    return std::nullopt;
  }
  std::optional<int> best;
  double best_area = 0;
  for (std::size_t i = 0; i < films.size(); ++i) {
    const Film& film = films[i];
    if (!film.playing || !HasPicture(film)) continue;
    const double area = film.shown.width * film.shown.height;
    if (!best || area > best_area) {
      best = int(i);
      best_area = area;
    }
  }
  return best;
}

int ChoosePlayerBox(const Film& film) {
  // A player's controls take a bar beside the picture at most; a page around it is far larger.
  const double max_width = film.shown.width * 1.25 + 48;
  const double max_height = film.shown.height * 1.25 + 96;
  int chosen = -1;
  for (std::size_t i = 0; i < film.ancestors.size(); ++i) {
    const Extent& box = film.ancestors[i];
    // A box that lays nothing out (display: contents, an inline wrapper) says nothing either way.
    if (box.width <= 0 || box.height <= 0) continue;
    if (box.width > max_width || box.height > max_height) break;
    // Smaller than the film: a wrapper that lets the film overflow, not the player's box.
    if (box.width + 1 < film.shown.width || box.height + 1 < film.shown.height) continue;
    chosen = int(i);
  }
  return chosen;
}

double FilmAspect(const Film& film, const Extent& box) {
  double aspect = 16.0 / 9.0;
  if (film.picture.width > 0 && film.picture.height > 0)
    aspect = film.picture.width / film.picture.height;
  else if (box.width > 0 && box.height > 0)
    aspect = box.width / box.height;
  // A strip or a sliver would make a window nobody can use.
  return std::clamp(aspect, 0.5, 3.0);
}

std::string WithoutMnemonic(const std::string& caption) {
  std::string text = caption;
  // The Chinese catalogues append the access key: "后退(_B)".
  if (text.size() >= 4 && text.back() == ')') {
    const auto open = text.rfind("(_");
    if (open != std::string::npos && open + 4 == text.size()) text.erase(open);
  }
  text.erase(std::remove(text.begin(), text.end(), '_'), text.end());
  return text;
}

namespace {

struct OwnCaption {
  std::string_view engine_text;
  std::string_view caption;  // empty: the item makes no sense in the viewer
};

// The engine's stock items, by their English text, and what the viewer calls them.
constexpr OwnCaption kOwnCaptions[] = {
    {"_Open Link", "打开链接"},
    {"Open Link in New _Window", "在新窗口中打开链接"},
    {"_Download Linked File", "下载链接的文件"},
    {"Copy Link Loc_ation", "复制链接地址"},
    {"Open _Image in New Window", "在新窗口中打开图片"},
    {"Sa_ve Image As", "图片另存为"},
    {"Cop_y Image", "复制图片"},
    {"Copy Image _Address", "复制图片地址"},
    {"Open _Frame in New Window", "在新窗口中打开框架"},
    {"_Back", "后退"},
    {"_Forward", "前进"},
    {"_Stop", "停止"},
    {"_Reload", "刷新"},
    {"_Copy", "复制"},
    {"Cu_t", "剪切"},
    {"_Paste", "粘贴"},
    {"_Delete", "删除"},
    {"Select _All", "全选"},
    {"Input _Methods", "输入法"},
    {"_Insert Unicode Control Character", "插入 Unicode 控制字符"},
    {"No Guesses Found", "没有拼写建议"},
    {"_Ignore Spelling", "忽略拼写"},
    {"_Learn Spelling", "学习拼写"},
    {"Ignore _Grammar", "忽略语法"},
    {"_Font", "字体"},
    {"_Bold", "粗体"},
    {"_Italic", "斜体"},
    {"_Underline", "下划线"},
    {"_Outline", "轮廓"},
    {"Cop_y Video Link Location", "复制视频地址"},
    {"Cop_y Audio Link Location", "复制音频地址"},
    {"_Toggle Media Controls", "显示或隐藏控件"},
    {"Toggle Media _Loop Playback", "循环播放"},
    {"Switch Video to _Fullscreen", "全屏播放"},
    {"_Play", "播放"},
    {"_Pause", "暂停"},
    {"_Mute", "静音"},
    {"Download _Video", "下载视频"},
    {"Download _Audio", "下载音频"},
    {"Insert _Emoji", "插入表情符号"},
    {"Paste As Plain _Text", "粘贴为纯文本"},
    // The viewer has no developer tools, and a bare film file in place of the portal (or nothing at
    // all, for a stream a player feeds itself) is no window of its.
    {"Inspect _Element", ""},
    {"Open _Video in New Window", ""},
    {"Open _Audio in New Window", ""},
};

}  // namespace

std::optional<std::string> ContextMenuCaption(const std::string& engine_text, const std::string& translated) {
  for (const OwnCaption& own : kOwnCaptions) {
    if (own.engine_text != engine_text) continue;
    if (own.caption.empty()) return std::string();
    if (!translated.empty() && translated != engine_text) return WithoutMnemonic(translated);
    return std::string(own.caption);
  }
  return std::nullopt;
}

}  // namespace browser
