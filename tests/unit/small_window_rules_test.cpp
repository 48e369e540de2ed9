// The small film window's rules: which film and which box around it go small, where the window
// goes, and what the page's context menu calls the engine's items.
#include "browser/small_window_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "browser/message_catalog.h"
#include "widgets/small_window.h"

namespace {

using browser::Extent;
using browser::Film;

// Builds a film from the few values a case cares about. Ancestors run from the box nearest the
// film outwards, and ChoosePlayerBox answers with an index into that list. By default the film is
// playing and has a picture, so a case must switch off what it wants missing.
Film MakeFilm(Extent shown, std::vector<Extent> ancestors, bool playing = true, Extent picture = {320, 180}) {
  Film film;
  film.shown = shown;
  film.picture = picture;
  film.playing = playing;
  film.ancestors = std::move(ancestors);
  return film;
}

// A line holds the shown size, the picture size, a playing flag, the number of boxes and then a
// width and height for each box. The first reads as 640x360 shown, 1920x1080 picture, playing, 2
// boxes: 640x360 and 1200x3000. A broken line is dropped whole without harming the next, and the
// last needs no newline.
TEST(SmallWindowFilm, ReadsThePagesLinesAndSkipsBrokenOnes) {
  const auto films = browser::ReadFilms(
      "640 360 1920 1080 1 2 640 360 1200 3000\n"
      "not a film\n"
      "320 180 0 0 0 3 320 180\n"  // says three boxes, gives one
      "100 50 200 100 0 0");
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(films.size(), 2u);
  EXPECT_EQ(films[0].shown.width, 640);
  EXPECT_EQ(films[0].picture.height, 1080);
  EXPECT_TRUE(films[0].playing);
  ASSERT_EQ(films[0].ancestors.size(), 2u);
  EXPECT_EQ(films[0].ancestors[1].height, 3000);
  EXPECT_FALSE(films[1].playing);
  EXPECT_TRUE(films[1].ancestors.empty());
  EXPECT_TRUE(browser::ReadFilms("").empty());
}

// The result is an index into the list, or nullopt when no film qualifies. The flag says whether
// the film under the pointer is meant: if false, a film must be playing and have a picture, and
// the largest such wins; if true, being paused does not rule it out.
TEST(SmallWindowFilm, TakesTheLargestPlayingFilmWithAPicture) {
  const std::vector<Film> films = {
      MakeFilm({200, 100}, {}),                // playing, small
      MakeFilm({1280, 720}, {}, false),        // larger, paused: a preview
      MakeFilm({800, 450}, {}, true, {0, 0}),  // playing, no picture yet
      MakeFilm({640, 360}, {}),                // the one
      MakeFilm({0, 0}, {}),                    // not shown
  };
  // The films at 1 and 2 are larger but paused or without a picture; 640x360 at index 3 then beats
  // 200x100.
  EXPECT_EQ(browser::ChooseFilm(films, false), 3);
  // Nothing plays: nothing goes small.
  EXPECT_EQ(browser::ChooseFilm({MakeFilm({640, 360}, {}, false)}, false), std::nullopt);
  EXPECT_EQ(browser::ChooseFilm({}, false), std::nullopt);
  // The film under the pointer goes, playing or not, as long as it has a picture.
  EXPECT_EQ(browser::ChooseFilm({MakeFilm({640, 360}, {}, false)}, true), 0);
  EXPECT_EQ(browser::ChooseFilm({MakeFilm({640, 360}, {}, true, {0, 0})}, true), std::nullopt);
  EXPECT_EQ(browser::ChooseFilm({}, true), std::nullopt);
}

// Going outwards, the choice is the last box that still fits closely around the film. In the first
// row boxes 0 and 1 both have the film's size and 1 is taken, as the 900x2000 column is far
// larger. Boxes of no size, or smaller than the film, are passed over without ending the search.
// -1 means the film has no box of its own.
TEST(SmallWindowFilm, ThePlayersBoxIsTheLargestAroundTheFilmThatIsNotThePage) {
  struct Case {
    const char* what;
    Film film;
    int box;
  } cases[] = {
      {"a player's box the film's size, in a column, in the page",
       MakeFilm({640, 360}, {{640, 360}, {640, 360}, {900, 2000}, {1280, 3000}}), 1},
      {"a control bar under the film belongs to the player", MakeFilm({640, 360}, {{640, 400}, {1280, 900}}),
       0},
      {"a bare film in the page's column", MakeFilm({640, 360}, {{1000, 1500}}), -1},
      {"no box at all", MakeFilm({640, 360}, {}), -1},
      {"a wrapper that lays nothing out is looked through",
       MakeFilm({640, 360}, {{0, 0}, {640, 360}, {1280, 2000}}), 1},
      {"a wrapper smaller than the film (it overflows) is not the box, the one around it is",
       MakeFilm({640, 360}, {{640, 0.5}, {650, 370}, {1280, 2000}}), 1},
      {"a page no larger than the film: the outermost box", MakeFilm({1280, 720}, {{1280, 720}, {1280, 760}}),
       1},
  };
  for (const Case& c : cases) EXPECT_EQ(browser::ChoosePlayerBox(c.film), c.box) << c.what;
}

// The picture's shape comes first, then the box's, then 16:9 when neither has a size. The first
// case has a square box, so a result of 1920/1080 can come from the picture alone. Extremes are
// held between 0.5 and 3: 4000x10 would be 400 and gives 3.
TEST(SmallWindowFilm, AspectFromThePictureElseTheBoxWithinBounds) {
  EXPECT_DOUBLE_EQ(browser::FilmAspect(MakeFilm({400, 400}, {}, true, {1920, 1080}), {400, 400}),
                   1920.0 / 1080);
  EXPECT_DOUBLE_EQ(browser::FilmAspect(MakeFilm({400, 300}, {}, true, {0, 0}), {400, 300}), 4.0 / 3);
  EXPECT_DOUBLE_EQ(browser::FilmAspect(MakeFilm({0, 0}, {}, true, {0, 0}), {0, 0}), 16.0 / 9);
  EXPECT_DOUBLE_EQ(browser::FilmAspect(MakeFilm({400, 2}, {}, true, {4000, 10}), {}), 3.0);
  EXPECT_DOUBLE_EQ(browser::FilmAspect(MakeFilm({2, 400}, {}, true, {10, 4000}), {}), 0.5);
}

// Width is a quarter of the monitor's, height follows from the aspect, and 16 pixels stay free at
// the right and bottom of the work area. In the second row 1920 / 4 = 480 and 480 / (16/9) = 270;
// then x = 1920 - 480 - 2 - 16 = 1422 and y = 1050 - 270 - 24 - 16 = 740. On the 800-wide screen a
// quarter would be 200, so the minimum of 240 applies, but a work area of 200x100 goes below even
// that.
TEST(SmallWindowPlace, AQuarterOfTheMonitorAtTheFilmsShapeBottomRightOfTheWorkArea) {
  using widgets::Place;
  struct Case {
    const char* what;
    Place monitor, work_area;
    double aspect;
    // What the title bar and borders add in total; the expected width and height leave them out,
    // the position allows for them.
    int frame_width, frame_height;
    Place expected;
  } cases[] = {
      {"16:9 on a 1280x800 screen without panels",
       {0, 0, 1280, 800},
       {0, 0, 1280, 800},
       16.0 / 9,
       0,
       0,
       {944, 604, 320, 180}},
      {"a title bar and borders stay inside the work area",
       {0, 0, 1920, 1080},
       {0, 0, 1920, 1050},
       16.0 / 9,
       2,
       24,
       {1422, 740, 480, 270}},
      {"a second monitor to the right, a panel at its bottom",
       {1920, 0, 2560, 1440},
       {1920, 0, 2560, 1400},
       2.0,
       0,
       0,
       {3824, 1064, 640, 320}},
      {"a portrait film stays a corner window",
       {0, 0, 1280, 800},
       {0, 0, 1280, 800},
       0.5,
       0,
       0,
       {1072, 400, 192, 384}},
      {"a small screen: never below the smallest width",
       {0, 0, 800, 600},
       {0, 0, 800, 600},
       16.0 / 9,
       0,
       0,
       {544, 449, 240, 135}},
      {"no aspect known: 16:9", {0, 0, 1280, 800}, {0, 0, 1280, 800}, 0, 0, 0, {944, 604, 320, 180}},
      {"a tiny work area: inside it all the same",
       {0, 0, 200, 100},
       {0, 0, 200, 100},
       16.0 / 9,
       0,
       0,
       {124, 50, 60, 34}},
  };
  for (const Case& c : cases) {
    const Place got =
        widgets::SmallWindowPlace(c.monitor, c.work_area, c.aspect, c.frame_width, c.frame_height);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << got.x << "," << got.y << " " << got.width << "x"
                               << got.height;
  }
}

// An empty own caption gives an empty result even where a translation exists, as for "Inspect
// _Element". A translation that is empty or equal to the engine's text counts as none, and the own
// caption is used.
TEST(ContextMenuCaptions, EngineChineseWhereTheSystemHasItOwnCaptionsOtherwiseNothingSenseless) {
  struct Case {
    const char* engine_text;
    const char* own;
    const char* translated;
    std::string caption;
  } cases[] = {
      {"_Back", "后退", "后退(_B)", "后退"},
      {"_Back", "后退", "", "后退"},
      {"_Back", "后退", "_Back", "后退"},  // a catalogue that has the English only
      {"Switch Video to _Fullscreen", "全屏播放", "", "全屏播放"},
      {"_Mute", "静音", "静音(_M)", "静音"},
      {"Toggle Media _Loop Playback", "循环播放", "", "循环播放"},
      {"Inspect _Element", "", "检查元素(_E)", ""},
      {"Open _Video in New Window", "", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(browser::ContextMenuCaption(c.own, c.engine_text, c.translated), c.caption) << c.engine_text;
  // A bracketed mnemonic such as "(_L)" goes with its brackets, while inside a word just the
  // underscore goes. A text that is nothing but a mnemonic becomes empty.
  EXPECT_EQ(browser::WithoutMnemonic("切换媒体循环播放(_L)"), "切换媒体循环播放");
  EXPECT_EQ(browser::WithoutMnemonic("Copy Link Loc_ation"), "Copy Link Location");
  EXPECT_EQ(browser::WithoutMnemonic("(_B)"), "");
}

// A catalogue as msgfmt writes one: header, then the sorted originals' and translations' tables.
std::string Catalogue(const std::vector<std::pair<std::string, std::string>>& entries, bool big_endian) {
  std::string out;
  // Appends a 32-bit number byte by byte in the order asked for, whatever the machine's own byte
  // order is.
  auto word = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(big_endian ? v >> (24 - 8 * i) : v >> (8 * i)));
  };
  // The header is seven words, 28 bytes, and a table entry takes 8: length and offset. For one
  // entry the tables start at 28 and 36 and the texts at 44. The entries are written as given, so
  // the caller must pass them sorted.
  const std::uint32_t n = entries.size(), originals = 28, translations = originals + 8 * n;
  std::uint32_t text_at = translations + 8 * n;
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  word(0);
  word(0);
  std::string texts;
  // Two passes, since the table of originals must be complete before that of translations begins.
  for (int table = 0; table < 2; ++table)
    for (const auto& entry : entries) {
      const std::string& text = table == 0 ? entry.first : entry.second;
      word(text.size());
      // The offset has to be written before the text is appended, while texts still ends where
      // this one will start. The length leaves out the closing zero byte, which is stored all the
      // same.
      word(text_at + texts.size());
      texts += text + '\0';
    }
  return out + texts;
}

TEST(MessageCatalog, FindsTranslationsInEitherByteOrderAndRefusesWhatIsNoCatalogue) {
  for (bool big_endian : {false, true}) {
    const auto catalog =
        browser::MessageCatalog::Parse(Catalogue({{"_Back", "后退(_B)"}, {"_Mute", "静音(_M)"}}, big_endian));
    ASSERT_TRUE(catalog) << big_endian;
    EXPECT_EQ(catalog->Find("_Back"), "后退(_B)");
    EXPECT_EQ(catalog->Find("_Mute"), "静音(_M)");
    // Lookup is exact, underscore included, and a miss gives an empty string, which
    // ContextMenuCaption takes as no translation.
    EXPECT_EQ(catalog->Find("Back"), "");
  }
  EXPECT_FALSE(browser::MessageCatalog::Parse(""));
  EXPECT_FALSE(browser::MessageCatalog::Parse("not a catalogue at all"));
  // Tables that point past the end of the file.
  std::string cut = Catalogue({{"_Back", "后退"}}, false);
  // The file shrinks from 57 to 51 bytes, while the translation is still recorded as 6 bytes at
  // offset 50.
  cut.resize(cut.size() - 6);
  EXPECT_FALSE(browser::MessageCatalog::Parse(cut));
  std::string wild = Catalogue({{"_Back", "后退"}}, false);
  // Byte 8 is the low byte of the count in a little-endian file, so 1 becomes 255 and each table
  // would need 2040 bytes.
  wild[8] = char(0xff);  // the count: far more entries than there are
  EXPECT_FALSE(browser::MessageCatalog::Parse(wild));
  EXPECT_FALSE(browser::MessageCatalog::Load("/nonexistent/WebKitGTK-4.1.mo"));
}

}  // namespace
