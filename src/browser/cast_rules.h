#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Which stream of a page goes to the TV: what counts as a film's load, and which load a film that
// plays from a blob: (Media Source Extensions) came from. No WebKit types: tested on their own.
namespace browser {

enum class StreamKind { Hls, Flv, Mp4, Dash };

// What a load of the page is, by its content type, or else by the ending of its path; nullopt for
// anything but a film's stream or playlist (pages, scripts, pictures, the segments themselves).
std::optional<StreamKind> StreamKindOf(const std::string& url, const std::string& content_type);

// The content type a TV is offered for a stream of this kind.
const char* StreamMimeType(StreamKind kind);

// One film-like load of the page, in the order they began.
struct MediaLoad {
  std::string url;
  StreamKind kind = StreamKind::Mp4;
  // HLS: the addresses the playlist names (variants, renditions, segments, keys), absolute, once
  // its body has come.
  std::vector<std::string> parts;
};

// The addresses an HLS playlist names, absolute against `base`: its variants and renditions (a
// master playlist), or its segments, keys and initialisation sections.
std::vector<std::string> PlaylistAddresses(const std::string& playlist, const std::string& base);

// The load a film playing from a blob: came from: the latest one, and where that is a part of a
// playlist the page loaded (a variant, a segment named .mp4), that playlist, up to the master.
// Nullopt where the page loaded nothing film-like.
std::optional<std::size_t> ChooseStreamLoad(const std::vector<MediaLoad>& loads);

// What the TV is handed for the film that plays.
struct CastFilm {
  std::string url;         // the stream's own address: never blob:
  std::string mime_type;   // as the stream's kind says; empty when not known
  std::string referer;     // the address of the page or frame that plays it
  std::string cookies;     // a Cookie header for `url`, as the view would send it
  std::string user_agent;  // the viewer's
  std::string title;       // the page's
  double position = 0;     // seconds into the film
};

// The film's stream from the film's own address (its currentSrc) and the page's record of loads:
// an http(s) address as it is, a blob: through the record. Nullopt where there is nothing a TV
// could fetch.
std::optional<CastFilm> CastFilmFor(const std::string& current_src, const std::vector<MediaLoad>& loads);

}  // namespace browser
