#pragma once

#include <string>

#include "net/web_address.h"

namespace browser {

// Where a page's request for a new window goes.
enum class NewWindowTarget {
  MainView,        // the portal's own pages replace the page in the one view
  DesktopBrowser,  // other web sites open in the desktop's browser
  Refused,         // anything else, and pop-ups nobody clicked for, go nowhere
};

// The portal's host is that of its home page; the port does not count. What goes to the desktop's
// browser is what the launcher takes for an address, never a file name: both ask the same parser.
inline NewWindowTarget DecideNewWindow(const std::string& url, const std::string& home_page_url,
                                       bool user_gesture) {
  if (!user_gesture) return NewWindowTarget::Refused;
  const auto address = net::ParseWebAddress(url);
  if (!address) return NewWindowTarget::Refused;
  const auto home = net::ParseWebAddress(home_page_url);
  if (home && net::SameHost(*address, *home)) return NewWindowTarget::MainView;
  return NewWindowTarget::DesktopBrowser;
}

}  // namespace browser
