#pragma once

#include <string>

namespace browser {

// The user agent the viewer announces: the engine's own, without its claim to be Safari
// ("Version/… Safari/…"). Web players that read "Safari" take paths that only Safari can go:
// DPlayer counts on its native HLS and hands hls.js an empty address, video.js's HLS engine waits
// for Safari's AirPlay and text tracks and never starts. WebKitGTK has Media Source Extensions like
// any other browser, and neither of Safari's own: said so, the players take their common way.
// A string without that claim is kept as it is.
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

}  // namespace browser
