#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace browser {

// Why a page could not be shown, as the user is told. None: no page of the program's own (a stop,
// a click elsewhere, a download, anything the page handles itself).
enum class LoadFailure {
  None,
  NoNetwork,
  NameNotFound,
  Refused,
  TimedOut,
  BrokenOff,
  ServerError,  // an error status with nothing to show
  CannotShow,   // an address the view does not open
  Other,
};

// What a failed main-frame load means, from its error's domain and code as WebKit reports them
// (GIO, the resolver and WebKit's own domains), and whether the desktop says there is a network.
LoadFailure ClassifyLoadFailure(std::string_view domain, int code, bool network_available);

// Whether trying the same address again later may succeed, so the viewer tries by itself.
bool RetriesByItself(LoadFailure failure);

// The wait before automatic try number `attempt` (0 for the first): 5, 10, 20, 30 s, then 60 s.
std::chrono::seconds RetryDelay(int attempt);

// A page of the program's own, shown in the view in place of one that could not be shown.
struct OwnPage {
  std::string heading;      // also the page's title
  std::string explanation;  // plain words, said to the user
  std::string address;      // the address that failed, shown as it is; empty for none
  bool refresh = true;      // a "刷新" button that loads that address again
  // The seconds until the next automatic try, counted down on the page; below 0, no line.
  int next_try_seconds = -1;
};

// The words for a failure at that address (status: the HTTP status of a server error).
OwnPage FailureWords(LoadFailure failure, const std::string& address, int status = 0);

// The page as HTML, in the skin's colours; every text is escaped.
std::string OwnPageHtml(const OwnPage& page);

// The channel the page's "刷新" button asks the view through, to load the address again.
inline constexpr const char* kRefreshChannel = "tivoraRefresh";

// The line that replaces the countdown when the automatic tries have been stopped.
inline constexpr std::string_view kTriesStoppedLine = "已停止自动重试，可点击“刷新”再试。";

}  // namespace browser
