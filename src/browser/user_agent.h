#pragma once

#include <string>

namespace browser {

// The engine's user agent without its claim to be Safari ("Version/… Safari/…"). Web players that read
// "Safari" take Safari's own ways: video.js prefers Safari's native HLS, hls.js and video.js's HLS engine
// shape their data for Safari's Media Source Extensions; in WebKitGTK, DPlayer and video.js then stood
// still at 0 s. Without the claim they play as in any other browser. A string without it is kept as it is.
inline std::string WithoutSafariClaim(const std::string& user_agent) {
  const std::string::size_type safari = user_agent.find(" Safari/");
  if (safari == std::string::npos) return user_agent;
  std::string::size_type start = safari;
  // "Version/…" goes with it, when it stands just before.
  const std::string::size_type version = user_agent.rfind(" Version/", safari);
  if (version != std::string::npos && user_agent.find(' ', version + 1) == safari) start = version;
  std::string::size_type end = user_agent.find(' ', safari + 1);
  if (end == std::string::npos) end = user_agent.size();
  return user_agent.substr(0, start) + user_agent.substr(end);
}

// The user agent the viewer announces: the engine's, less the claim to be Safari, naming GNOME Web
// ("Epiphany/" with the engine's version, as GNOME Web once sent it), the WebKitGTK browser of this
// engine. With the engine's name alone, sites' detection libraries find no browser ("WebKit") or an iOS
// web view; GNOME Web they know as a desktop browser, and the players still see no Safari. A string
// that names no AppleWebKit version, or names Epiphany already, is only rid of the claim.
inline std::string ViewerUserAgent(const std::string& engine_user_agent) {
  std::string user_agent = WithoutSafariClaim(engine_user_agent);
  const std::string webkit = "AppleWebKit/";
  const std::string::size_type at = user_agent.find(webkit);
  if (at == std::string::npos || user_agent.find("Epiphany/") != std::string::npos) return user_agent;
  const std::string::size_type from = at + webkit.size();
  const std::string version = user_agent.substr(from, user_agent.find(' ', from) - from);
  if (version.empty()) return user_agent;
  return user_agent + " Epiphany/" + version;
}

}  // namespace browser
