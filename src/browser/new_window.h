#pragma once

#include <glib.h>

#include <string>

namespace browser {

// Where a page's request for a new window goes.
enum class NewWindowTarget {
  MainView,        // the portal's own pages replace the page in the one view
  DesktopBrowser,  // other web sites open in the desktop's browser
  Refused,         // anything else, and pop-ups nobody clicked for, go nowhere
};

namespace detail {

inline bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t length = std::char_traits<char>::length(prefix);
  return text.size() >= length && g_ascii_strncasecmp(text.c_str(), prefix, length) == 0;
}

// The host of an http or https address, lower case; empty for anything else.
inline std::string WebHost(const std::string& url) {
  // The prefix test is the launcher's own, so only what it hands to a browser gets through.
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return "";
  gchar* host = nullptr;
  if (!g_uri_split_network(url.c_str(), G_URI_FLAGS_NONE, nullptr, &host, nullptr, nullptr) || !host)
    return "";
  gchar* lower = g_ascii_strdown(host, -1);
  std::string result = lower;
  g_free(lower);
  g_free(host);
  return result;
}

}  // namespace detail

// The portal's host is that of its home page; the port does not count.
inline NewWindowTarget DecideNewWindow(const std::string& url, const std::string& home_page_url,
                                       bool user_gesture) {
  if (!user_gesture) return NewWindowTarget::Refused;
  const std::string host = detail::WebHost(url);
  if (host.empty()) return NewWindowTarget::Refused;
  if (host == detail::WebHost(home_page_url)) return NewWindowTarget::MainView;
  return NewWindowTarget::DesktopBrowser;
}

}  // namespace browser
