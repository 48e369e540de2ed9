/*
 * Converts UPnP clock texts to seconds and back, and decides which media kind and MIME types a
 * stream is offered under. The functions share no state. MimeCandidates first settles the kind
 * through KindOf, which trusts a telling Content-Type before the address's suffix and falls back
 * on the caller's hint. Both clean the header with BareType, so parameters and letter case do not
 * affect the choice.
 */
#include "cast/upnp_rules.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cast/relay_rules.h"

namespace cast {
namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Drops parameters and surrounding spaces: " video/mp4 ; codecs=x" becomes "video/mp4". The result
// is a view into the argument, so it must not outlive that text.
std::string_view BareType(std::string_view content_type) {
  std::string_view type = content_type.substr(0, std::min(content_type.find(';'), content_type.size()));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
  return type;
}

std::string_view Suffix(std::string_view url) {
  // Query and fragment go first, since either may hold dots and slashes of its own.
  std::string_view path = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

// Types that say nothing about the film, so the callers look at the suffix or kind instead.
bool Generic(std::string_view type) {
  return type.empty() || SameNoCase(type, "application/octet-stream") ||
         SameNoCase(type, "binary/octet-stream") || SameNoCase(type, "text/plain");
}

}  // namespace

std::optional<double> ParseUpnpTime(std::string_view text) {
  double parts[3];
  for (int i = 0; i < 3; ++i) {
    // The first two parts must end at a colon, and the third takes all that is left.
    // "NOT_IMPLEMENTED" has no colon and fails on the first pass.
    std::size_t end = i < 2 ? text.find(':') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view part = text.substr(0, end);
    std::size_t slash = i == 2 ? part.find('/') : std::string_view::npos;
    if (slash != std::string_view::npos) {
      // "SS.F0/F1": the fraction is F0 over F1.
      std::size_t dot = part.find('.');
      double whole = 0, over = 0, under = 0;
      std::string_view a = part.substr(0, dot), b = part.substr(dot + 1, slash - dot - 1),
                       c = part.substr(slash + 1);
      // All three pieces must be there and be read to their last character, and the fraction must
      // stay below one. "0:00:05.1/4" gives 5 + 1/4 = 5.25.
      if (dot == std::string_view::npos || dot > slash || a.empty() || b.empty() || c.empty() ||
          std::from_chars(a.data(), a.data() + a.size(), whole).ptr != a.data() + a.size() ||
          std::from_chars(b.data(), b.data() + b.size(), over).ptr != b.data() + b.size() ||
          std::from_chars(c.data(), c.data() + c.size(), under).ptr != c.data() + c.size() || under <= 0 ||
          over >= under)
        return std::nullopt;
      parts[i] = whole + over / under;
      break;
    }
    if (part.empty()) return std::nullopt;
    auto [ptr, error] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    // The pointer check refuses trailing characters, which from_chars would otherwise leave unread
    // without an error.
    if (error != std::errc() || ptr != part.data() + part.size() || parts[i] < 0) return std::nullopt;
    if (i < 2) text.remove_prefix(end + 1);
  }
  // Hours have no upper limit, but minutes and seconds must stay below 60.
  if (parts[1] >= 60 || parts[2] >= 60) return std::nullopt;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::string UpnpTime(double seconds) {
  // Rounding comes before the split, so 59.7 becomes "0:01:00" and not "0:00:60". Negative,
  // infinite and NaN input gives "0:00:00".
  long total = seconds > 0 && std::isfinite(seconds) ? std::lround(seconds) : 0;
  char text[32];
  g_snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

Media::Kind KindOf(Media::Kind hint, std::string_view content_type, std::string_view url) {
  std::string_view type = BareType(content_type);
  if (IsPlaylist(type, url)) return Media::Kind::Hls;
  if (SameNoCase(type, "application/dash+xml")) return Media::Kind::Dash;
  if (SameNoCase(type, "video/mp4") || SameNoCase(type, "video/quicktime")) return Media::Kind::Mp4;
  if (SameNoCase(type, "video/x-flv") || SameNoCase(type, "video/flv")) return Media::Kind::Flv;
  if (SameNoCase(type, "video/webm")) return Media::Kind::Webm;
  // A specific type not matched above ends the search: "video/mp2t" on an address ending in ".mp4"
  // still returns the hint.
  if (!Generic(type)) return hint;
  std::string_view suffix = Suffix(url);
  if (SameNoCase(suffix, "mp4") || SameNoCase(suffix, "m4v") || SameNoCase(suffix, "mov"))
    return Media::Kind::Mp4;
  if (SameNoCase(suffix, "flv")) return Media::Kind::Flv;
  if (SameNoCase(suffix, "webm")) return Media::Kind::Webm;
  if (SameNoCase(suffix, "mpd")) return Media::Kind::Dash;
  return hint;
}

std::vector<std::string> MimeCandidates(Media::Kind kind, std::string_view content_type, std::string_view url,
                                        const std::vector<std::string>& tv_types) {
  // From here on the hint counts only where type and suffix left the kind open.
  kind = KindOf(kind, content_type, url);
  if (kind == Media::Kind::Hls) {
    std::vector<std::string> names = {"application/vnd.apple.mpegurl", "video/x-mpegurl",
                                      "application/x-mpegURL"};
    // Reorders without dropping a name, and keeps the order within each group. A TV listing only
    // "video/x-mpegurl" gets that one first, then the two others as fallbacks.
    std::stable_partition(names.begin(), names.end(), [&](const std::string& name) {
      return std::any_of(tv_types.begin(), tv_types.end(),
                         [&](const std::string& t) { return SameNoCase(t, name); });
    });
    return names;
  }
  std::string_view type = BareType(content_type);
  // A specific type is passed on as the server wrote it, less its parameters. One without a slash
  // is no MIME type, and the kind decides instead.
  if (!Generic(type) && type.find('/') != std::string_view::npos) return {std::string(type)};
  switch (kind) {
    case Media::Kind::Mp4:
      return {"video/mp4"};
    case Media::Kind::Flv:
      return {"video/x-flv"};
    case Media::Kind::Webm:
      return {"video/webm"};
    case Media::Kind::Dash:
      return {"application/dash+xml"};
    default:
      break;
  }
  // Reached only when the kind is still open; these two suffixes have no case in KindOf.
  std::string_view suffix = Suffix(url);
  if (SameNoCase(suffix, "ts")) return {"video/mp2t"};
  if (SameNoCase(suffix, "mkv")) return {"video/x-matroska"};
  return {"video/mp4"};
}

}  // namespace cast
