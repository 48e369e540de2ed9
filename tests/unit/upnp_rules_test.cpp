// What the TV's remote control reads from AVTransport and what it offers the TV.
#include "cast/upnp_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = cast::Media::Kind;

// Times are hours, minutes and seconds with an optional fraction, decimal or a ratio: 0:00:10.1/4
// is 10 + 1/4 = 10.25. The ratio 5/4 is refused because it exceeds one second.
TEST(UpnpTime, ReadsTheTvsClockAndRefusesWhatIsNone) {
  const struct {
    const char* text;
    double seconds;  // < 0: none
  } cases[] = {
      {"0:00:00", 0},
      {"0:12:34", 754},
      {"1:02:03.500", 3723.5},
      {"12:00:01", 43201},
      {"0:00:10.1/4", 10.25},
      {"NOT_IMPLEMENTED", -1},
      {"", -1},
      {"0:61:00", -1},
      {"0:00:60", -1},
      {"-1:00:00", -1},
      {"1:00", -1},
      {"0:00:0x", -1},
      {"0:00:10.5/4", -1},
  };
  for (const auto& c : cases) {
    std::optional<double> seconds = cast::ParseUpnpTime(c.text);
    // Zero is a real position, so only a negative expectation asks for an empty result. Below,
    // value_or(-1) makes an unexpected refusal fail the comparison, as -1 is not within 0.01 of
    // zero or more.
    if (c.seconds < 0)
      EXPECT_FALSE(seconds) << c.text;
    else
      EXPECT_NEAR(seconds.value_or(-1), c.seconds, 0.01) << c.text;
  }
  // Rounds to the nearest second: 754.4 gives 754 = 12 * 60 + 34, and 3723.6 gives 3724. A
  // negative time is written as zero.
  EXPECT_EQ(cast::UpnpTime(754.4), "0:12:34");
  EXPECT_EQ(cast::UpnpTime(3723.6), "1:02:04");
  EXPECT_EQ(cast::UpnpTime(-3), "0:00:00");
}

TEST(MimeOffer, HlsTriesTheNamesTheTvListsFirstAndOtherFilmsTheirOwnType) {
  const std::vector<std::string> none;
  const std::vector<std::string> lists_x = {"video/mp4", "application/x-mpegURL"};
  // The order when the TV lists none of these names. A listed one moves to the front and the
  // others keep their order behind it.
  const std::vector<std::string> hls_order = {"application/vnd.apple.mpegurl", "video/x-mpegurl",
                                              "application/x-mpegURL"};
  const struct {
    const char* what;
    Kind hint;
    const char* type;
    const char* url;
    // Only a reference, so the list it names must outlive the table.
    const std::vector<std::string>& tv;
    std::vector<std::string> offer;
  } cases[] = {
      {"HLS by its type, a TV that lists none of its names", Kind::Unknown, "application/vnd.apple.mpegurl",
       "http://a/x", none, hls_order},
      {"HLS served as text, told by its suffix", Kind::Unknown, "text/plain", "http://a/v/index.m3u8?s=1",
       none, hls_order},
      {"a TV that lists only one name gets it first",
       Kind::Hls,
       "application/vnd.apple.mpegurl",
       "http://a/x",
       lists_x,
       {"application/x-mpegURL", "application/vnd.apple.mpegurl", "video/x-mpegurl"}},
      {"MP4 takes the portal's type",
       Kind::Unknown,
       "video/mp4; charset=binary",
       "http://a/f",
       none,
       {"video/mp4"}},
      {"FLV served as octet-stream, told by its suffix",
       Kind::Unknown,
       "application/octet-stream",
       "http://a/f.flv?t=1",
       none,
       {"video/x-flv"}},
      {"no type and no suffix: the page's hint", Kind::Flv, "", "http://a/stream", none, {"video/x-flv"}},
      {"the portal's type outranks the page's hint",
       Kind::Hls,
       "video/mp4",
       "http://a/f",
       none,
       {"video/mp4"}},
      {"a transport stream by its suffix", Kind::Unknown, "", "http://a/live.ts", none, {"video/mp2t"}},
  };
  // Vector equality covers order and length, so a misplaced or extra type fails too.
  for (const auto& c : cases) EXPECT_EQ(cast::MimeCandidates(c.hint, c.type, c.url, c.tv), c.offer) << c.what;
}

}  // namespace
