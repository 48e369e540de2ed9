// The relay's pure rules: which requests it answers, and how an HLS playlist is made to lead back
// through it. GLib only, no network.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cast {

// An address relative to a playlist, made absolute the way a player does (RFC 3986).
std::string ResolveAddress(const std::string& base, const std::string& ref);

// Every address in an HLS playlist (variant streams, segments, EXT-X-KEY, EXT-X-MAP, EXT-X-MEDIA and
// the other tags' URI attributes), relative or absolute, replaced by relay(absolute address).
// Everything else (byte ranges, durations, unknown tags, line endings) stays as it was.
std::string RewritePlaylist(std::string_view playlist, const std::string& playlist_url,
                            const std::function<std::string(const std::string& absolute)>& relay);

// Whether a response is an HLS playlist, from its Content-Type, or its address where the type says
// nothing useful (servers send playlists as text/plain or application/octet-stream).
bool IsPlaylist(std::string_view content_type, std::string_view url);

// Who may fetch what: only the chosen TV, only under the live cast's secret path.
struct RelayAccess {
  std::string peer;         // the TV's address
  std::string token;        // the cast's secret, the first segment of every path
  bool live = false;        // false once the cast has ended
  std::size_t entries = 0;  // how many addresses the cast has handed out so far
};

enum class Refusal { None, OtherPeer, OtherPath, CastEnded };

struct RelayVerdict {
  Refusal refusal = Refusal::None;
  std::size_t entry = 0;  // when allowed: which of the cast's addresses was asked for
};

// path: "/<token>/<entry>/<any name>"; the name only helps TVs that judge a stream by its suffix.
RelayVerdict JudgeRequest(const RelayAccess& access, std::string_view peer, std::string_view path);

// The path for one of the cast's addresses; name is the upstream address's last segment, or "film".
std::string RelayPath(const std::string& token, std::size_t entry, std::string_view upstream);

}  // namespace cast
