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

std::string ContextMenuCaption(const std::string& own, const std::string& engine_text,
                               const std::string& translated) {
  if (own.empty()) return std::string();
  if (!translated.empty() && translated != engine_text) return WithoutMnemonic(translated);
  return own;
}

}  // namespace browser
