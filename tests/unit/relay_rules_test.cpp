// The cast relay's rules: every address of an HLS film leads back through the relay, and the relay
// answers nobody but the chosen TV, and nothing but the live cast.
#include "cast/relay_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Marks every address the relay would serve, so the test sees which were taken and how resolved.
std::string Relay(const std::string& absolute) { return "R[" + absolute + "]"; }

TEST(RelayPlaylist, EveryAddressLeadsThroughTheRelay) {
  const struct {
    const char* what;
    // The base for relative addresses. Its query is not carried over to the addresses resolved
    // from it.
    const char* playlist_url;
    const char* playlist;
    // R[...] encloses the absolute address handed to the callback; an address without it was left
    // alone, such as the skd: and data: keys and the URI inside a plain comment.
    const char* rewritten;
  } cases[] = {
      {"master: variants relative to the playlist, absolute, and rooted",
       "https://cdn.example/film/master.m3u8?sig=abc",
       "#EXTM3U\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
       "720/index.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920x1080\n"
       "https://other.example/1080/index.m3u8?t=1\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=300000\n"
       "/low/index.m3u8\n",
       "#EXTM3U\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=1280000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
       "R[https://cdn.example/film/720/index.m3u8]\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920x1080\n"
       "R[https://other.example/1080/index.m3u8?t=1]\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=300000\n"
       "R[https://cdn.example/low/index.m3u8]\n"},
      {"master: audio and subtitle renditions, I-frame streams; a rendition without URI stays",
       "http://p.example/a/b/m.m3u8",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"国语, 立体声\",URI=\"audio/zh.m3u8\",DEFAULT=YES\n"
       "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"cc1\",INSTREAM-ID=\"CC1\"\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=86000,URI=\"../iframe.m3u8\"\n",
       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"国语, "
       "立体声\",URI=\"R[http://p.example/a/b/audio/zh.m3u8]\","
       "DEFAULT=YES\n"
       "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"cc1\",INSTREAM-ID=\"CC1\"\n"
       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=86000,URI=\"R[http://p.example/a/iframe.m3u8]\"\n"},
      {"media: segments, a key, a key switched off, an init section with its byte range, CRLF kept",
       "http://p.example/v/index.m3u8",
       "#EXTM3U\r\n"
       "#EXT-X-TARGETDURATION:4\r\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin?k=1\",IV=0x0123456789abcdef0123456789abcdef\r\n"
       "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\r\n"
       "#EXTINF:4.000,\r\n"
       "seg0.m4s\r\n"
       "#EXT-X-KEY:METHOD=NONE\r\n"
       "#EXTINF:4.000,title with, comma\r\n"
       "  http://s.example/seg1.ts  \r\n"
       "#EXT-X-ENDLIST\r\n",
       "#EXTM3U\r\n"
       "#EXT-X-TARGETDURATION:4\r\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"R[http://p.example/v/"
       "key.bin?k=1]\",IV=0x0123456789abcdef0123456789abcdef\r\n"
       "#EXT-X-MAP:URI=\"R[http://p.example/v/init.mp4]\",BYTERANGE=\"720@0\"\r\n"
       "#EXTINF:4.000,\r\n"
       "R[http://p.example/v/seg0.m4s]\r\n"
       "#EXT-X-KEY:METHOD=NONE\r\n"
       "#EXTINF:4.000,title with, comma\r\n"
       "R[http://s.example/seg1.ts]\r\n"
       "#EXT-X-ENDLIST\r\n"},
      {"media: byte ranges of one file kept beside its address; comments and blank lines untouched",
       "http://p.example/v/index.m3u8",
       "#EXTM3U\n# a comment with URI=\"x\"\n\n#EXTINF:4,\n#EXT-X-BYTERANGE:1000@0\nall.ts\n"
       "#EXTINF:4,\n#EXT-X-BYTERANGE:1000\nall.ts",
       "#EXTM3U\n# a comment with "
       "URI=\"x\"\n\n#EXTINF:4,\n#EXT-X-BYTERANGE:1000@0\nR[http://p.example/v/all.ts]\n"
       "#EXTINF:4,\n#EXT-X-BYTERANGE:1000\nR[http://p.example/v/all.ts]"},
      {"what the relay cannot fetch stays: a FairPlay key, a data: key", "http://p.example/v/index.m3u8",
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key42\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
       "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n",
       "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key42\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
       "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n"},
      {"low-latency parts and preload hints", "http://p.example/ll/index.m3u8",
       "#EXT-X-PART:DURATION=0.5,URI=\"p1.mp4\",BYTERANGE=\"500@0\"\n"
       "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"p2.mp4\"\n"
       "#EXT-X-RENDITION-REPORT:URI=\"../alt/index.m3u8\",LAST-MSN=5\n",
       "#EXT-X-PART:DURATION=0.5,URI=\"R[http://p.example/ll/p1.mp4]\",BYTERANGE=\"500@0\"\n"
       "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"R[http://p.example/ll/p2.mp4]\"\n"
       "#EXT-X-RENDITION-REPORT:URI=\"R[http://p.example/alt/index.m3u8]\",LAST-MSN=5\n"},
  };
  // Relay is passed in as the function that turns an absolute address into the one written out, so
  // the rewriting is tested without a server. Blanks around a segment address go, but its CR LF
  // stays.
  for (const auto& c : cases)
    EXPECT_EQ(cast::RewritePlaylist(c.playlist, c.playlist_url, Relay), c.rewritten) << c.what;
}

// The type decides when it is specific: video/mp2t is no playlist even at index.m3u8. With
// text/plain, application/octet-stream or no type, the name decides. It is the end of the path
// that counts, in either case of letters: INDEX.M3U8 passes, while film.m3u8.mp4 and
// film.mp4?next=a.m3u8 do not, the latter because the query is left out. Parameters after the
// type, such as a charset, do not matter.
TEST(RelayPlaylist, TellsAPlaylistByItsTypeOrByItsNameWhereTheTypeSaysNothing) {
  const struct {
    const char* type;
    const char* url;
    bool playlist;
  } cases[] = {
      {"application/vnd.apple.mpegurl", "http://a/x", true},
      {"application/x-mpegURL; charset=utf-8", "http://a/x", true},
      {"audio/mpegurl", "http://a/x", true},
      {"text/plain", "http://a/v/index.m3u8?sig=1", true},
      {"application/octet-stream", "http://a/v/INDEX.M3U8", true},
      {"", "http://a/v/index.m3u8", true},
      {"video/mp2t", "http://a/v/index.m3u8", false},
      {"video/mp4", "http://a/v/film.mp4", false},
      {"text/plain", "http://a/v/film.m3u8.mp4", false},
      {"text/plain", "http://a/v/film.mp4?next=a.m3u8", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cast::IsPlaylist(c.type, c.url), c.playlist) << c.type << " " << c.url;
}

TEST(RelayAccess, AnswersOnlyTheChosenTvAndOnlyTheLiveCastsPaths) {
  const std::string token = "6f1c2a9e0b7d4c3f8e5a1b2c3d4e5f60";
  // In order: the TV's address, the secret, whether the cast is live, and how many entries have
  // been handed out. With a count of 3, entries 0 to 2 are valid and /3/ is refused.
  const cast::RelayAccess live{"10.213.0.2", token, true, 3};
  // Differs from live in the flag alone, so a different verdict for the same request can come from
  // nothing else.
  const cast::RelayAccess ended{"10.213.0.2", token, false, 3};
  // A path is the secret, the entry's number and a name. Entry 2 is the last valid one here, so
  // this also tests the upper edge.
  const std::string good = "/" + token + "/2/index.m3u8";
  const struct {
    const char* what;
    // A reference to live or ended above, both of which outlast the table.
    const cast::RelayAccess& access;
    std::string peer;
    std::string path;
    // The exact reason is checked, not just that the request was refused, which pins down the
    // order of the checks.
    cast::Refusal refusal;
  } cases[] = {
      {"the TV, a path of the cast", live, "10.213.0.2", good, cast::Refusal::None},
      {"the TV over a dual-stack socket", live, "::ffff:10.213.0.2", good, cast::Refusal::None},
      {"another machine of the network", live, "10.213.0.3", good, cast::Refusal::OtherPeer},
      {"this machine", live, "127.0.0.1", good, cast::Refusal::OtherPeer},
      {"a peer that merely starts like the TV", live, "10.213.0.23", good, cast::Refusal::OtherPeer},
      {"another cast's secret", live, "10.213.0.2", "/00000000000000000000000000000000/2/x",
       cast::Refusal::OtherPath},
      {"the secret cut short", live, "10.213.0.2", "/" + token.substr(0, 31) + "/2/x",
       cast::Refusal::OtherPath},
      {"an address the cast never handed out", live, "10.213.0.2", "/" + token + "/3/x",
       cast::Refusal::OtherPath},
      {"an entry that is no number", live, "10.213.0.2", "/" + token + "/-1/x", cast::Refusal::OtherPath},
      {"an entry with more after the number", live, "10.213.0.2", "/" + token + "/1x/x",
       cast::Refusal::OtherPath},
      {"the secret alone", live, "10.213.0.2", "/" + token, cast::Refusal::OtherPath},
      {"the root", live, "10.213.0.2", "/", cast::Refusal::OtherPath},
      {"an upstream address as a path", live, "10.213.0.2", "/http://portal.example/film.mp4",
       cast::Refusal::OtherPath},
      {"the ended cast, asked by the TV", ended, "10.213.0.2", good, cast::Refusal::CastEnded},
      {"the ended cast, asked by another", ended, "10.213.0.3", good, cast::Refusal::OtherPeer},
  };
  for (const auto& c : cases) {
    cast::RelayVerdict verdict = cast::JudgeRequest(c.access, c.peer, c.path);
    EXPECT_EQ(verdict.refusal, c.refusal) << c.what;
    // The entry is compared on acceptance alone; rows that expect a refusal make no claim about
    // its value.
    if (c.refusal == cast::Refusal::None) {
      EXPECT_EQ(verdict.entry, 2u) << c.what;
    }
  }
}

// The name is the last part of the upstream path, with the query removed first: in
// "index.m3u8?sig=a/b" the slash belongs to the query and must not make the name "b". A percent
// sign is dropped, so seg%2000.ts becomes seg2000.ts. Where nothing usable is left, as with a bare
// host, a final slash or "..", the name is "film". The extension survives, since the TV may go by
// it.
TEST(RelayAccess, PathsCarryTheEntryAndASafeNameTheTvCanJudgeTheStreamBy) {
  const struct {
    const char* upstream;
    const char* path;
  } cases[] = {
      {"https://cdn.example/v/index.m3u8?sig=a/b", "/T/0/index.m3u8"},
      {"http://cdn.example/v/seg%2000.ts", "/T/0/seg2000.ts"},
      {"http://cdn.example/", "/T/0/film"},
      {"http://cdn.example", "/T/0/film"},
      {"http://cdn.example/v/..", "/T/0/film"},
  };
  for (const auto& c : cases) EXPECT_EQ(cast::RelayPath("T", 0, c.upstream), c.path) << c.upstream;
  // Feeds a path from RelayPath back into JudgeRequest, so the two must agree on the format. Entry
  // 7 of 8 is the highest valid number; changing how one side writes or reads the path fails here.
  EXPECT_EQ(
      cast::JudgeRequest({"10.0.0.2", "T", true, 8}, "10.0.0.2", cast::RelayPath("T", 7, "http://a/b.ts"))
          .entry,
      7u);
}

}  // namespace
