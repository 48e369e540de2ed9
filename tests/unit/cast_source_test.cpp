// What a TV is handed for the film that plays: which of the page's loads is a film's stream, which
// one a film playing from a blob: came from (up to its master playlist), and the bar's clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "browser/cast_rules.h"
#include "widgets/cast_bar.h"

namespace {

using browser::CastFilmFor;
using browser::ChooseStreamLoad;
using browser::MediaLoad;
using browser::StreamKind;
using browser::StreamKindOf;

// Neither the address nor the content type decides alone. A playlist extension wins over
// text/plain or a missing type, a film's type suffices when the address has no telling extension,
// and a segment's extension (.ts, .m4s) rules the load out even under video/mp4. A page, script or
// picture type rules it out whatever the name.
TEST(CastSource, TellsAFilmsLoadsFromEverythingElse) {
  struct Case {
    const char* url;
    const char* type;
    std::optional<StreamKind> kind;
  };
  // The extension is read from the path without regard to case and without the query: index.M3U8
  // is still HLS, while seg12.ts?x=film.mp4 stays a segment although its query ends in .mp4.
  const Case cases[] = {
      {"https://cdn.example/v/index.m3u8?token=1", "application/vnd.apple.mpegurl", StreamKind::Hls},
      {"https://cdn.example/v/index.m3u8", "", StreamKind::Hls},
      {"https://cdn.example/v/index.M3U8", "text/plain; charset=utf-8", StreamKind::Hls},
      {"https://cdn.example/play?id=7", "application/x-mpegURL", StreamKind::Hls},
      {"https://cdn.example/live/room.flv", "video/x-flv", StreamKind::Flv},
      {"https://cdn.example/live/room.flv", "application/octet-stream", StreamKind::Flv},
      {"https://cdn.example/film.mp4", "video/mp4", StreamKind::Mp4},
      {"https://cdn.example/get?f=3", "video/mp4", StreamKind::Mp4},
      {"https://cdn.example/dash/manifest.mpd", "application/dash+xml", StreamKind::Dash},
      {"https://cdn.example/dash/manifest.mpd", "", StreamKind::Dash},
      // the pieces of a film, never the film
      {"https://cdn.example/v/seg12.ts", "video/mp2t", std::nullopt},
      {"https://cdn.example/dash/seg-1-3.m4s", "video/mp4", std::nullopt},
      {"https://cdn.example/v/seg12.ts?x=film.mp4", "", std::nullopt},
      // pages, scripts and pictures whatever their names
      {"https://portal.example/watch/film.mp4", "text/html", std::nullopt},
      {"https://portal.example/player.js", "application/javascript", std::nullopt},
      {"https://portal.example/poster.jpg", "image/jpeg", std::nullopt},
      {"https://portal.example/hls.m3u8.png", "image/png", std::nullopt},
      {"https://portal.example/api/list.json", "application/json", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamKindOf(c.url, c.type), c.kind) << c.url << " " << c.type;
}

// Addresses come back absolute and in the order the playlist names them, taken both from plain
// lines and from URI attributes inside tags.
TEST(CastSource, ReadsTheAddressesAPlaylistNames) {
  // Uses CRLF line ends, so a carriage return left on an address would fail the comparison. The
  // base has a query, which must not leak into the results: low/index.m3u8 resolves against /v/
  // alone.
  const std::string master =
      "#EXTM3U\r\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"zh\",URI=\"audio/zh.m3u8\"\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000\r\n"
      "low/index.m3u8\r\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=3000000\r\n"
      "https://other.example/high/index.m3u8\r\n";
  EXPECT_EQ(
      browser::PlaylistAddresses(master, "https://cdn.example/v/master.m3u8?t=1"),
      (std::vector<std::string>{"https://cdn.example/v/audio/zh.m3u8", "https://cdn.example/v/low/index.m3u8",
                                "https://other.example/high/index.m3u8"}));
  // Covers the other forms of reference, from the base folder /v/low/: /keys/k1 starts at the
  // host's root, init.mp4 stays in the folder, and ../b/seg1.mp4 climbs one level to
  // /v/b/seg1.mp4. The blank line between segments must give no address.
  const std::string media =
      "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"/keys/k1\"\n#EXT-X-MAP:URI=\"init.mp4\"\n"
      "#EXTINF:2.0,\nseg0.mp4\n\n#EXTINF:2.0,\n../b/seg1.mp4\n#EXT-X-ENDLIST\n";
  EXPECT_EQ(
      browser::PlaylistAddresses(media, "https://cdn.example/v/low/index.m3u8"),
      (std::vector<std::string>{"https://cdn.example/keys/k1", "https://cdn.example/v/low/init.mp4",
                                "https://cdn.example/v/low/seg0.mp4", "https://cdn.example/v/b/seg1.mp4"}));
}

// Parts are the absolute addresses a playlist's body named; left empty, they stand for a load that
// is no playlist or whose body was not read.
MediaLoad Load(const std::string& url, StreamKind kind, std::vector<std::string> parts = {}) {
  return {url, kind, std::move(parts)};
}

// The expected index is where a climb ends that starts at the latest load and moves to whichever
// load lists the current one among its parts.
TEST(CastSource, ChoosesTheStreamAFilmFromABlobCameFrom) {
  struct Case {
    const char* what;
    std::vector<MediaLoad> loads;
    std::optional<std::size_t> chosen;
  };
  const std::string master = "https://cdn.example/v/master.m3u8";
  const std::string low = "https://cdn.example/v/low.m3u8";
  const std::string high = "https://cdn.example/v/high.m3u8";
  // In the segment case the climb runs from s0.mp4 at 2 to low at 1 to master at 0. In the
  // advertisement case it starts at low, 2, and ends at master, 1, because nothing there lists the
  // master. Where two playlists name each other, it goes from 1 to 0 and must stop instead of
  // returning to 1.
  const Case cases[] = {
      {"nothing film-like loaded", {}, std::nullopt},
      {"one FLV stream", {Load("https://live.example/room.flv", StreamKind::Flv)}, 0},
      {"a variant climbs to its master",
       {Load(master, StreamKind::Hls, {low, high}), Load(low, StreamKind::Hls), Load(high, StreamKind::Hls)},
       0},
      {"segments named .mp4 climb through their variant to the master",
       {Load(master, StreamKind::Hls, {low}), Load(low, StreamKind::Hls, {"https://cdn.example/v/s0.mp4"}),
        Load("https://cdn.example/v/s0.mp4", StreamKind::Mp4)},
       0},
      {"a variant whose master's body never came stays itself",
       {Load(master, StreamKind::Hls), Load(low, StreamKind::Hls)},
       1},
      {"the film after an advertisement: the latest",
       {Load("https://ads.example/ad.mp4", StreamKind::Mp4), Load(master, StreamKind::Hls, {low}),
        Load(low, StreamKind::Hls)},
       1},
      {"playlists naming each other do not loop",
       {Load(master, StreamKind::Hls, {low}), Load(low, StreamKind::Hls, {master})},
       0},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseStreamLoad(c.loads), c.chosen) << c.what;
}

// An http or https source is handed over as it stands, and the loads only help with its type. Only
// a blob: source takes its address from the loads.
TEST(CastSource, HandsTheTvTheFilmsOwnAddressNeverABlob) {
  const std::vector<MediaLoad> loads = {Load("https://cdn.example/v/master.m3u8", StreamKind::Hls)};
  struct Case {
    const char* current_src;
    std::vector<MediaLoad> loads;
    const char* url;  // null: nothing to cast
    const char* mime_type;
  };
  // The address get?id=1 has no telling extension, so its type is empty until a load with the same
  // address supplies FLV. The data: and empty sources come with a usable load on purpose: they
  // must still give nothing rather than fall back to it.
  const Case cases[] = {
      {"https://cdn.example/film.mp4", {}, "https://cdn.example/film.mp4", "video/mp4"},
      {"http://cdn.example/get?id=1", {}, "http://cdn.example/get?id=1", ""},
      {"http://cdn.example/get?id=1",
       {Load("http://cdn.example/get?id=1", StreamKind::Flv)},
       "http://cdn.example/get?id=1",
       "video/x-flv"},
      {"blob:https://portal.example/5d1c", loads, "https://cdn.example/v/master.m3u8",
       "application/vnd.apple.mpegurl"},
      {"blob:https://portal.example/5d1c", {}, nullptr, nullptr},
      {"data:video/mp4;base64,AAAA", loads, nullptr, nullptr},
      {"", loads, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto film = CastFilmFor(c.current_src, c.loads);
    // Cases that expect no film end here, since the checks below would read through an empty
    // optional and compare with a null string.
    if (!c.url) {
      EXPECT_FALSE(film) << c.current_src;
      continue;
    }
    // An assertion rather than an expectation, because the next lines dereference the film; a
    // failure ends the whole test, later cases included.
    ASSERT_TRUE(film) << c.current_src;
    EXPECT_EQ(film->url, c.url);
    EXPECT_EQ(film->mime_type, c.mime_type) << c.current_src;
  }
}

// Seconds are cut, not rounded, so 59.9 reads 00:59. A length of 0 counts as unknown and leaves
// out the slash and the second time.
TEST(CastBarClock, ReadsAsTheTvsPositionAndLength) {
  struct Case {
    double position, duration;
    const char* shown;
  };
  // Hours appear in both times once the length has them: 5 of 7200 reads 0:00:05 / 2:00:00, so the
  // text keeps its form as the film runs. A negative position and a NaN one (0.0 / 0.0) both read
  // 00:00.
  const Case cases[] = {
      {754, 2700, "12:34 / 45:00"},      {0, 0, "00:00"},
      {59.9, 60, "00:59 / 01:00"},       {61, 0, "01:01"},
      {3723, 6300, "1:02:03 / 1:45:00"}, {5, 7200, "0:00:05 / 2:00:00"},
      {-3, 100, "00:00 / 01:40"},        {0.0 / 0.0, 100, "00:00 / 01:40"},
  };
  for (const Case& c : cases) EXPECT_EQ(widgets::CastClock(c.position, c.duration), c.shown);
}

}  // namespace
