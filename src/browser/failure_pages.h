#pragma once

#include <gio/gio.h>
#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "browser/browser.h"
#include "browser/load_failure.h"

namespace browser {

// Pages of the program's own in a view: a main-frame load that fails without a page of its own
// (no network, an unknown name, refused, no answer, broken off, an error status with nothing to
// show) gets one saying why, with the address and "刷新". While it is shown, the address is tried
// again by itself when the desktop says the network is back, and otherwise after a growing wait;
// never while the window is hidden or minimised, and at once when it is shown again.
class FailurePages {
 public:
  FailurePages(WebKitWebView* view, const LoadTimings& timings);
  FailurePages(const FailurePages&) = delete;
  FailurePages& operator=(const FailurePages&) = delete;
  ~FailurePages();

  // Shows a page in place of the one at `address`, which "刷新" loads again; no automatic try.
  void Show(const OwnPage& page, const std::string& address);
  void SetShown(bool shown);

 private:
  void LoadChanged(WebKitLoadEvent event);
  bool Failed(const std::string& uri, const GError* error);
  void ShowFailure(LoadFailure failure, const std::string& uri, int status = 0);
  void CheckErrorStatus();
  void AnswerWaitOver();
  void TryNow();
  void NetworkChanged(bool available);
  void StopTries();
  GNetworkMonitor* Monitor();
  void RefreshAsked();

  WebKitWebView* view_;
  LoadTimings timings_;
  WebKitUserContentManager* manager_;
  GNetworkMonitor* monitor_ = nullptr;
  GCancellable* cancellable_;
  bool shown_ = true;
  bool own_page_asked_ = false;    // the next load to start is a page of the program's own
  bool own_load_ = false;          // the load under way is one
  bool failed_ = false;            // the load under way has failed
  bool own_page_shown_ = false;    // the page shown is one of the program's own
  bool answer_wait_over_ = false;  // the load under way was stopped for taking too long
  // While a failure's page is shown: the address it stands for, and whether it is tried again.
  std::string failed_address_;
  bool retrying_ = false;
  int attempts_ = 0;  // automatic tries since the address last loaded
  std::string attempts_address_;
  // The page on its way: the address it stands for, whether it is tried again, and after how long.
  std::string pending_address_;
  bool pending_retry_ = false;
  std::chrono::milliseconds pending_wait_{0};
  sigc::connection answer_wait_;
  sigc::connection next_try_;
};

}  // namespace browser
