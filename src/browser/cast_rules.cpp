/*
 * Works out which address a TV should fetch for the film that is playing. StreamKindOf() sorts
 * loads by content type and path, and PlaylistAddresses() lists what a playlist refers to.
 * ChooseStreamLoad() follows those lists from the latest load up to its master playlist, and
 * CastFilmFor() uses that result when the film plays from a blob. The functions share no state.
 */
#include "browser/cast_rules.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace browser {

namespace {

std::string Lower(std::string text) {
  // Taken as unsigned char because tolower() is undefined for negative values, which bytes of
  // UTF-8 text can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The path of an address, without its query and fragment, in lower case.
std::string PathOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
  // An address that cannot be parsed gives an empty path, which matches no ending.
  if (!uri) return "";
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  return Lower(path);
}

bool EndsWith(const std::string& text, const char* end) {
  const std::string tail(end);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Resolve(const std::string& base, const std::string& reference) {
  gchar* resolved =
      g_uri_resolve_relative(base.c_str(), reference.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
  // Without a usable base the reference is kept as it was written.
  if (!resolved) return reference;
  std::string text = resolved;
  g_free(resolved);
  return text;
}

}  // namespace

// The order of the checks matters. Explicit playlist and FLV types win over the name, segment
// names are ruled out before video/mp4 is accepted, and the path decides only for generic types.
// So "seg1.m4s" sent as video/mp4 is no film, and neither is "film.mp4" sent as text/html.
std::optional<StreamKind> StreamKindOf(const std::string& url, const std::string& content_type) {
  // Parameters are cut off: "Video/MP4; codecs=x" becomes "video/mp4".
  std::string type = Lower(content_type.substr(0, content_type.find(';')));
  type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }),
             type.end());
  if (type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" || type == "audio/mpegurl" ||
      type == "audio/x-mpegurl" || type == "video/x-mpegurl")
    return StreamKind::Hls;
  if (type == "video/x-flv" || type == "video/flv") return StreamKind::Flv;
  if (type == "application/dash+xml") return StreamKind::Dash;
  const std::string path = PathOf(url);
  // Segments are parts of a film, never the film: fragmented MP4 and MPEG-TS pieces say so by name.
  if (EndsWith(path, ".m4s") || EndsWith(path, ".ts") || type == "video/mp2t" || type == "video/iso.segment")
    return std::nullopt;
  if (type == "video/mp4" || type == "video/x-m4v") return StreamKind::Mp4;
  // Servers often send playlists and films as text or as bare bytes; a page, a script or a picture
  // is none of these, whatever its name.
  const bool generic = type.empty() || type == "application/octet-stream" || type == "binary/octet-stream" ||
                       type == "text/plain";
  if (!generic) return std::nullopt;
  if (EndsWith(path, ".m3u8")) return StreamKind::Hls;
  if (EndsWith(path, ".flv")) return StreamKind::Flv;
  if (EndsWith(path, ".mpd")) return StreamKind::Dash;
  if (EndsWith(path, ".mp4") || EndsWith(path, ".m4v")) return StreamKind::Mp4;
  return std::nullopt;
}

const char* StreamMimeType(StreamKind kind) {
  switch (kind) {
    case StreamKind::Hls:
      return "application/vnd.apple.mpegurl";
    case StreamKind::Flv:
      return "video/x-flv";
    case StreamKind::Dash:
      return "application/dash+xml";
    case StreamKind::Mp4:
      break;
  }
  return "video/mp4";
}

std::vector<std::string> PlaylistAddresses(const std::string& playlist, const std::string& base) {
  std::vector<std::string> addresses;
  std::istringstream lines(playlist);
  std::string line;
  while (std::getline(lines, line)) {
    // getline() leaves the carriage return of a CRLF line, which would end up in the address.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] != '#') {
      addresses.push_back(Resolve(base, line));
      continue;
    }
    // Renditions, keys and initialisation sections name theirs in an attribute.
    const auto at = line.find("URI=\"");
    if (at == std::string::npos) continue;
    const auto end = line.find('"', at + 5);
    // The 5 is the length of URI=" with its quote. In #EXT-X-KEY:URI="k.bin" at is 11 and end is
    // 21, so 5 characters from 16 give k.bin. An unclosed quote adds nothing.
    if (end != std::string::npos) addresses.push_back(Resolve(base, line.substr(at + 5, end - at - 5)));
  }
  return addresses;
}

// With a master naming v.m3u8, v.m3u8 naming s1.mp4, and s1.mp4 loaded last, the choice climbs
// from index 2 to 1 to 0.
std::optional<std::size_t> ChooseStreamLoad(const std::vector<MediaLoad>& loads) {
  if (loads.empty()) return std::nullopt;
  std::size_t chosen = loads.size() - 1;
  // Up through the playlists that name it, each once, should playlists name each other.
  std::vector<bool> seen(loads.size(), false);
  seen[chosen] = true;
  for (;;) {
    std::optional<std::size_t> parent;
    // Runs from the newest load down, so the latest of several playlists naming the same address
    // is taken.
    for (std::size_t i = loads.size(); i-- > 0;) {
      const auto& parts = loads[i].parts;
      if (!seen[i] && std::find(parts.begin(), parts.end(), loads[chosen].url) != parts.end()) {
        parent = i;
        break;
      }
    }
    if (!parent) break;
    chosen = *parent;
    // Each round marks one more load, so the loop ends even when playlists name each other.
    seen[chosen] = true;
  }
  return chosen;
}

// Fills in only the address and the type; the other fields keep their defaults.
std::optional<CastFilm> CastFilmFor(const std::string& current_src, const std::vector<MediaLoad>& loads) {
  const std::string scheme = Lower(current_src.substr(0, current_src.find(':')));
  CastFilm film;
  if (scheme == "http" || scheme == "https") {
    film.url = current_src;
    auto kind = StreamKindOf(current_src, "");
    // A recorded load overrides the guess from the path, and the last match wins. A path such as
    // /play, with no telling ending, gets a type only this way.
    for (const MediaLoad& load : loads)
      if (load.url == current_src) kind = load.kind;
    if (kind) film.mime_type = StreamMimeType(*kind);
    return film;
  }
  // Text without a colon counts as a scheme in whole, so an empty source ends here too.
  if (scheme != "blob") return std::nullopt;
  const auto chosen = ChooseStreamLoad(loads);
  if (!chosen) return std::nullopt;
  film.url = loads[*chosen].url;
  film.mime_type = StreamMimeType(loads[*chosen].kind);
  return film;
}

}  // namespace browser
