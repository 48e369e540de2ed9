/*
 * Text rules for the relay, without network access or state kept between calls. RewritePlaylist
 * walks an HLS playlist line by line and passes each fetchable address through a callback that
 * returns its replacement. JudgeRequest decides whether a request may be answered and which entry
 * it names. It takes apart the paths that RelayPath builds, so those two must change together.
 */
#include "cast/relay_rules.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace cast {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The length is checked first because a string_view need not end in a zero byte for the
  // comparison to stop at.
  return text.size() >= prefix.size() && g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         g_ascii_strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// Only what the relay can fetch goes through it; a FairPlay "skd:" key or a "data:" key stays.
bool Relayable(const std::string& address) {
  return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

std::string RelayOne(const std::string& base, std::string_view ref,
                     const std::function<std::string(const std::string&)>& relay) {
  std::string absolute = ResolveAddress(base, std::string(ref));
  // An address that cannot be relayed goes back as it was written, not in its resolved form.
  return Relayable(absolute) ? relay(absolute) : std::string(ref);
}

// A tag's attribute list: NAME=VALUE pairs split by commas, where a quoted VALUE may hold commas.
// Only the URI attribute's value is replaced; the rest is copied byte for byte.
std::string RewriteTag(std::string_view line, const std::string& base,
                       const std::function<std::string(const std::string&)>& relay) {
  std::size_t colon = line.find(':');
  // A tag without a colon has no attribute list.
  if (colon == std::string_view::npos) return std::string(line);
  std::string out(line.substr(0, colon + 1));
  std::size_t i = colon + 1;
  while (i < line.size()) {
    // In #EXT-X-KEY:METHOD=AES-128,URI="k.bin",IV=0x1 the first round copies METHOD with its value
    // and comma, the second replaces k.bin between its quotes, and the third copies IV.
    std::size_t eq = line.find('=', i);
    // Leftover text without "=" is copied as it stands, which also ends the loop.
    if (eq == std::string_view::npos) {
      out.append(line.substr(i));
      break;
    }
    std::string_view name = line.substr(i, eq - i);
    out.append(line.substr(i, eq + 1 - i));
    i = eq + 1;
    std::size_t end;
    bool quoted = i < line.size() && line[i] == '"';
    if (quoted) {
      // The value ends at its closing quote, so commas inside do not split it. If the quote never
      // closes, the rest of the line is the value, and the test below lets it through unchanged.
      std::size_t close = line.find('"', i + 1);
      end = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      end = std::min(line.find(',', i), line.size());
    }
    std::string_view value = line.substr(i, end - i);
    if (name == "URI" && quoted && value.size() >= 2 && value.back() == '"') {
      out += '"';
      out += RelayOne(base, value.substr(1, value.size() - 2), relay);
      out += '"';
    } else {
      out.append(value);
    }
    i = end;
    if (i < line.size() && line[i] == ',') {
      out += ',';
      // Steps over the comma so that the next name starts clean; otherwise ",URI" would not match.
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string ResolveAddress(const std::string& base, const std::string& ref) {
  GError* error = nullptr;
  char* resolved = g_uri_resolve_relative(base.c_str(), ref.c_str(), G_URI_FLAGS_ENCODED, &error);
  // An unusable base or reference gives the reference back unchanged, and the caller then judges
  // it by its scheme.
  if (!resolved) {
    g_clear_error(&error);
    return ref;
  }
  std::string result(resolved);
  g_free(resolved);
  return result;
}

std::string RewritePlaylist(std::string_view playlist, const std::string& playlist_url,
                            const std::function<std::string(const std::string&)>& relay) {
  std::string out;
  // Relayed addresses are often longer than the originals; this is only a first size, and the
  // string grows past it if needed.
  out.reserve(playlist.size() * 2);
  std::size_t start = 0;
  while (start < playlist.size()) {
    std::size_t newline = playlist.find('\n', start);
    // next is always beyond start, so the loop ends even when the last line has no newline.
    std::size_t next = newline == std::string_view::npos ? playlist.size() : newline + 1;
    std::string_view line = playlist.substr(start, next - start);
    std::string_view ending;
    std::size_t body_end = line.size();
    while (body_end > 0 && (line[body_end - 1] == '\n' || line[body_end - 1] == '\r')) --body_end;
    // The line ending is kept apart and put back as it was, be it LF, CRLF or nothing.
    ending = line.substr(body_end);
    line = line.substr(0, body_end);

    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    std::size_t trail = line.size();
    while (trail > lead && (line[trail - 1] == ' ' || line[trail - 1] == '\t')) --trail;
    // The trimmed text decides what kind of line this is. Tags and blank lines are written out
    // with their spaces, while an address line loses those around it.
    std::string_view text = line.substr(lead, trail - lead);

    if (text.empty()) {
      out.append(line);
    } else if (text[0] == '#') {
      // Any tag may carry a URI attribute (keys, init sections, renditions, I-frame streams,
      // preload hints, partial segments); comments and other tags have none.
      if (StartsWithNoCase(text, "#EXT") && text.find("URI=\"") != std::string_view::npos)
        out += RewriteTag(line, playlist_url, relay);
      else
        out.append(line);
    } else {
      out += RelayOne(playlist_url, text, relay);
    }
    out.append(ending);
    start = next;
  }
  return out;
}

bool IsPlaylist(std::string_view content_type, std::string_view url) {
  // Parameters are cut off: "audio/mpegurl ; charset=utf-8" is compared as "audio/mpegurl".
  // Without a semicolon the whole text is the type.
  std::string_view type = content_type.substr(0, std::min(content_type.find(';'), content_type.size()));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  for (std::string_view hls : {"application/vnd.apple.mpegurl", "application/x-mpegurl", "audio/mpegurl",
                               "audio/x-mpegurl", "video/x-mpegurl", "video/mpegurl"})
    if (type.size() == hls.size() && StartsWithNoCase(type, hls)) return true;
  bool says_nothing = type.empty() || StartsWithNoCase(type, "text/plain") ||
                      StartsWithNoCase(type, "application/octet-stream") ||
                      StartsWithNoCase(type, "binary/octet-stream");
  // A type that does say something wins over the name: video/mp4 is no playlist even if its
  // address ends in .m3u8.
  if (!says_nothing) return false;
  // The query and fragment are cut first, so "live.m3u8?x=1" still counts by its ending.
  std::string_view path = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  return EndsWithNoCase(path, ".m3u8") || EndsWithNoCase(path, ".m3u");
}

namespace {

// "::ffff:10.0.0.2" is how a dual-stack socket names an IPv4 peer.
std::string_view PlainAddress(std::string_view address) {
  // The dot tells a mapped IPv4 address in its usual spelling; without one the text is left alone.
  if (StartsWithNoCase(address, "::ffff:") && address.find('.') != std::string_view::npos)
    address.remove_prefix(7);
  return address;
}

// The secret is compared without stopping at the first difference.
bool SameSecret(std::string_view a, std::string_view b) {
  // Only a difference in length ends the comparison early; with equal lengths every byte is looked
  // at.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

RelayVerdict JudgeRequest(const RelayAccess& access, std::string_view peer, std::string_view path) {
  // With no TV address set every request is refused, rather than any peer being let in. Both sides
  // are reduced to the plain form, so a mapped and an unmapped spelling match.
  if (access.peer.empty() || PlainAddress(peer) != PlainAddress(access.peer)) return {Refusal::OtherPeer, 0};
  // /<token>/<entry>/<name>
  if (path.empty() || path[0] != '/') return {Refusal::OtherPath, 0};
  path.remove_prefix(1);
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {Refusal::OtherPath, 0};
  if (access.token.empty() || !SameSecret(path.substr(0, slash), access.token))
    return {Refusal::OtherPath, 0};
  path.remove_prefix(slash + 1);
  slash = path.find('/');
  // Without another slash the rest of the path is the number. The name after it is not checked;
  // only token and number count.
  std::string_view number = path.substr(0, slash);
  std::size_t entry = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), entry);
  // The whole part must be digits: "3x" stops short of the end, "-1" does not parse, and a number
  // too big for size_t reports an error. With 4 entries, 3 is the highest accepted.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
      entry >= access.entries)
    return {Refusal::OtherPath, 0};
  // Asked last, so CastEnded is told only of a request that would otherwise have been accepted.
  if (!access.live) return {Refusal::CastEnded, 0};
  return {Refusal::None, entry};
}

std::string RelayPath(const std::string& token, std::size_t entry, std::string_view upstream) {
  // The upstream's query may carry keys of its own and stays out of the path shown to the TV.
  std::string_view path = upstream.substr(0, std::min(upstream.find_first_of("?#"), upstream.size()));
  std::size_t scheme = path.find("://");
  // Skips the host, which would otherwise be taken for the file name when the address has no path.
  if (scheme != std::string_view::npos) {
    std::size_t first = path.find('/', scheme + 3);
    path = first == std::string_view::npos ? std::string_view() : path.substr(first);
  }
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole text is taken.
  std::string_view last = path.substr(std::min(path.rfind('/') + 1, path.size()));
  std::string name;
  // The cut to 64 comes before the filter, so the name can only get shorter: "My Film.mp4" becomes
  // "MyFilm.mp4".
  for (char c : last.substr(0, 64))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') name += c;
  // A name of dots would be read as a directory step, and an empty one would leave the path ending
  // in a slash.
  if (name.empty() || name == "." || name == "..") name = "film";
  return "/" + token + "/" + std::to_string(entry) + "/" + name;
}

}  // namespace cast
