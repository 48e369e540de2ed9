#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "browser/browser.h"
#include "browser/download_rules.h"

namespace browser {

// The downloads of one web view: only those the user's click started are offered to the window, the
// rest are stopped before anything is written; an offered one is written under a hidden name beside
// the file chosen for it and moved there only once it is whole.
class ViewDownloads {
 public:
  ViewDownloads(WebKitWebView* view, Browser::DownloadOfferSignal& offer,
                Browser::DownloadProgressSignal& progress, Browser::DownloadEndSignal& end);
  ViewDownloads(const ViewDownloads&) = delete;
  ViewDownloads& operator=(const ViewDownloads&) = delete;
  // Stops whatever still runs, and removes its partial file.
  ~ViewDownloads();

  void Save(int id, const std::filesystem::path& file);
  void Cancel(int id);
  void CancelAll();

 private:
  struct Download {
    WebKitDownload* download = nullptr;  // a reference of our own
    std::string name;                    // as offered
    std::filesystem::path file, partial;
    // The file under the chosen name when the user chose it: the save dialog asked about replacing
    // that one, and only that one may be replaced.
    bool replaces = false;
    dev_t replaced_device = 0;
    ino_t replaced_inode = 0;
    bool failed = false, cancelled = false, ended = false;
  };

  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self);
  static void Started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  // Credits a download of the link or film the menu is on to its item, should it be chosen.
  void MenuOpened(WebKitContextMenu* menu, WebKitHitTestResult* hit);
  struct Chosen {
    std::shared_ptr<bool> alive;
    ViewDownloads* self;
    std::string uri;
  };
  void Offer(WebKitDownload* download, const char* suggested);
  void Received(WebKitDownload* download);
  void Failed(WebKitDownload* download, GError* error);
  void Finished(WebKitDownload* download);
  Download* Find(WebKitDownload* download, int* id = nullptr);
  // Whether another download still running will be saved under this name.
  bool Claimed(const std::filesystem::path& file, const Download& except) const;
  // 0, or why the file could not be moved in under any name.
  int MoveIntoPlace(Download& record);
  void Forget(int id);
  void Stop(int id, Download& record);

  WebKitWebView* view_;
  WebKitWebContext* context_;
  Browser::DownloadOfferSignal& offer_;
  Browser::DownloadProgressSignal& progress_;
  Browser::DownloadEndSignal& end_;
  ClickLog clicks_;
  std::deque<std::string> accepted_;  // responses let through as downloads, until they start
  std::map<int, Download> downloads_;
  int next_id_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace browser
