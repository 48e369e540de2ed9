#pragma once

#include <optional>
#include <string>
#include <vector>

// The small film window's rules on the page's side: which film, which box around it, and what the
// page's context menu calls its items. No WebKit types: tested on their own.
namespace browser {

struct Extent {
  double width = 0, height = 0;
};

// One <video> of the page as the page's script describes it.
struct Film {
  Extent shown;    // its box on the page
  Extent picture;  // videoWidth × videoHeight; zero before the first frame
  bool playing = false;
  std::vector<Extent> ancestors;  // its parent first, outwards, up to (not including) <body>
};

// The films one line each, "shown.w shown.h picture.w picture.h playing n a1.w a1.h ... an.w an.h",
// as the page's script writes them; lines that do not read so are left out.
std::vector<Film> ReadFilms(const std::string& text);

// The film to take: the largest shown one that plays and has a picture; none where nothing plays.
// With `pointed`, the first film is the one under the pointer, taken if it has a picture, playing
// or not.
std::optional<int> ChooseFilm(const std::vector<Film>& films, bool pointed);

// How far out from the film its player's box is: the largest ancestor not much larger than the film
// (room for a control bar, not for the page), as an index into `ancestors`; -1 is the film alone.
int ChoosePlayerBox(const Film& film);

// The width over the height of the small window's picture, within sensible bounds; 16:9 when the
// film tells nothing.
double FilmAspect(const Film& film, const Extent& box);

// The caption the viewer shows for one of the engine's context-menu items: the engine's translation
// of its English text where `translated` has one (its mnemonic dropped), else the viewer's `own`.
// An empty `own` leaves the item out: empty.
std::string ContextMenuCaption(const std::string& own, const std::string& engine_text,
                               const std::string& translated);

// "后退(_B)" → "后退", "_Back" → "Back".
std::string WithoutMnemonic(const std::string& caption);

}  // namespace browser
